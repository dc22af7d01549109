// The pending I/O result: every DOS service leaves its outcome here (0 = success) for
// IOResult, and the exit chain clears it before each exit procedure.
#pragma once

// Returns and clears the last I/O error code.
int IOResult();
// Ends the program with the pending I/O error as a run-time error, if there is one.
void CheckIO();

namespace platform::dos {
// Leaves code as the result of the operation (0 = success) for IOResult.
void SetResult(int code);
}  // namespace platform::dos
