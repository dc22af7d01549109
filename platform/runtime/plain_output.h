// The process's own lines outside the screen: the usage text, messages before or after a
// run, the batch's summary. Each goes out whole, as one write, with a line end added where
// the text has none; nothing is written for an empty text.
#pragma once
#include <string_view>

namespace platform {

void WriteOutput(std::string_view text);  // to standard output
void WriteError(std::string_view text);   // to standard error

}  // namespace platform
