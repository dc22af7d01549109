// The 16 colours of the PC's text screen as the VGA shows them, by DOS colour number.
#pragma once
#include <array>

namespace platform {

struct Rgb {
    int r, g, b;
};

inline constexpr std::array<Rgb, 16> kDosPalette = {{
    {0, 0, 0},    {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0}, {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
}};

}  // namespace platform
