/*
 * Both public functions pass their descriptor to WriteLines, which hands a complete buffer to
 * WriteAll and ignores its result.
 */
#include "platform/runtime/plain_output.h"

#include <unistd.h>

#include <string>

#include "platform/runtime/write_all.h"

namespace platform {

namespace {

void WriteLines(int fd, std::string_view text) {
    if (text.empty()) return;
    std::string whole(text);
    // back() relies on the early return above, being undefined on an empty string.
    if (whole.back() != '\n') whole += '\n';
    (void)WriteAll(fd, whole.data(), whole.size());
}

}  // namespace

void WriteOutput(std::string_view text) { WriteLines(STDOUT_FILENO, text); }
void WriteError(std::string_view text) { WriteLines(STDERR_FILENO, text); }

}  // namespace platform
