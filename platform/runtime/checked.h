// 16-bit counters whose overflow is run-time error 215, as the system's arithmetic checks demand.
#pragma once
#include <cstdint>

#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

using Int16 = std::int16_t;
using Int32 = std::int32_t;
using Byte = std::uint8_t;
using Flag = std::int16_t;  // holds only 0 or 1

// Adds delta to a 16-bit integer; leaving the 16-bit range ends the program with error 215
// (arithmetic overflow).
inline void Inc(Int16& value, int delta = 1) {
    int result = value + delta;
    if (result < INT16_MIN || result > INT16_MAX) RunError(run_error::ArithmeticOverflow);
    value = static_cast<Int16>(result);
}
inline void Dec(Int16& value, int delta = 1) { Inc(value, -delta); }
