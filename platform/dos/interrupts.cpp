/*
 * Answers interrupt 33h by turning the function number in AX into a call on the mouse driver and
 * returning its results in the same registers; other interrupts and unlisted functions leave the
 * registers as they came.
 */
#include "platform/console/mouse_driver.h"
#include "platform/dos/dos.h"

void Intr(std::uint8_t interrupt, Registers& regs) {
    if (interrupt != 0x33) return;
    platform::MouseDriver& mouse = platform::Mouse();
    switch (regs.AX) {
        case 0:
            mouse.Reset();
            regs.AX = 0xFFFF;  // driver installed
            regs.BX = 3;       // three buttons
            break;
        case 1: mouse.Show(); break;
        case 2: mouse.Hide(); break;
        case 3: {
            std::int16_t b, x, y;
            mouse.GetState(b, x, y);
            // The casts keep the bits, so a coordinate of -1 reaches the program as 0xFFFF.
            regs.BX = static_cast<std::uint16_t>(b);
            regs.CX = static_cast<std::uint16_t>(x);
            regs.DX = static_cast<std::uint16_t>(y);
            break;
        }
        case 4: mouse.SetPosition(static_cast<std::int16_t>(regs.CX), static_cast<std::int16_t>(regs.DX)); break;
        default: break;
    }
}
