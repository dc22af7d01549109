// The 16 colours of the PC's text screen as the VGA shows them, by DOS colour number.
#pragma once
#include <array>

namespace platform {

struct Rgb {
    int r, g, b;
};

inline constexpr std::array<Rgb, 16> kDosPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// A DOS colour's low three bits as the ANSI colour number and back: the PC's order (black,
// blue, green, cyan, red, magenta, brown, light grey) against ANSI's (black, red, green,
// yellow, blue, magenta, cyan, white); the swap is its own inverse.
inline constexpr std::array<int, 8> kAnsiDosSwap = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace platform
