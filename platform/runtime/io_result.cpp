/*
 * Holds one pending code that a read clears, so CheckIO raises a given failure at most once.
 */
#include "platform/runtime/io_result.h"

#include "platform/runtime/exit_chain.h"

namespace {
int pendingResult = 0;
}  // namespace

void platform::dos::SetResult(int code) { pendingResult = code; }

int IOResult() {
    int code = pendingResult;
    pendingResult = 0;
    return code;
}

void CheckIO() {
    int code = IOResult();
    if (code != 0) RunError(code);
}
