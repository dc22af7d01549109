// For the file operations whose failure is expected and dropped.
#pragma once
#include "platform/dos/dos.h"

// Reads the pending I/O result and drops it.
inline void ClearIOResult() { (void)IOResult(); }
