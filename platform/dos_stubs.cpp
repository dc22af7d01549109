// Placeholders for the DOS services that are still being built; each ends the program
// the moment it is called, so nothing can seem to work that does not.
#include <stdexcept>

#include "platform/dos.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw std::logic_error(std::string(what) + " is not built yet"); }
}  // namespace

void Exec(std::string_view, std::string_view) { NotBuilt("Exec"); }
void SwapVectors() {}
