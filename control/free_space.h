// Free space of a drive in whole kilobytes, as the start-up, the drive choice and the
// about box take it.
#pragma once
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/runtime/checked.h"

// Whole kilobytes, cut toward zero (so the -1 of a missing drive gives 0); a figure
// beyond the 32-bit range is held at its top rather than wrapped.
inline Int32 KilobytesFromBytes(std::int64_t bytes) {
    const std::int64_t kb = bytes / 1024;
    if (kb > INT32_MAX) return INT32_MAX;
    if (kb < INT32_MIN) return INT32_MIN;
    return static_cast<Int32>(kb);
}

inline Int32 FreeKilobytes(Byte drive) { return KilobytesFromBytes(DiskFree(drive)); }
