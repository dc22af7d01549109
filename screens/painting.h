// The two small moves every painter makes.
#pragma once
#include <string_view>

#include "platform/crt.h"

// Writes text from a screen position on.
inline void WriteAt(int column, int row, std::string_view text) {
    GotoXY(column, row);
    Write(text);
}

// A pause: the cursor parked in the top-left corner, then the delay.
inline void Pause(unsigned ms) {
    GotoXY(1, 1);
    Delay(ms);
}
