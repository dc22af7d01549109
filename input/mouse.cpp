#include "input/mouse.h"

#include "platform/dos/dos.h"

Int16 MouseCellMode = 0, MouseMoved = 0, MouseLastX = 0, MouseLastY = 0;

namespace {
void CallDriver(Registers& regs) { Intr(0x33, regs); }
}  // namespace

void MouseShow() {
    Registers regs;
    regs.AX = 1;
    CallDriver(regs);
}

void MouseHide() {
    Registers regs;
    regs.AX = 2;
    CallDriver(regs);
}

void MouseGetState(Int16& x, Int16& y, Int16& buttons) {
    Registers regs;
    regs.AX = 3;
    CallDriver(regs);
    if (MouseCellMode == 1) {
        // A cell is 8 units each way and counts from 1: 0 to 7 gives 1, 632 gives 80.
        x = static_cast<Int16>((regs.CX >> 3) + 1);
        y = static_cast<Int16>((regs.DX >> 3) + 1);
    } else {
        x = static_cast<Int16>(regs.CX);
        y = static_cast<Int16>(regs.DX);
    }
    buttons = static_cast<Int16>(regs.BX);

    // A last x of 0 stands for "no earlier reading", so a reading after one in column 1
    // never counts as a move.
    MouseMoved = 0;
    if (MouseLastX != 0 && (MouseLastX != x || MouseLastY != y)) MouseMoved = 1;
    MouseLastX = x;
    MouseLastY = y;
}

void MouseSetPosition(Int16 x, Int16 y) {
    if (MouseCellMode == 1) {
        // The inverse of the reading, giving the cell's first unit: 80 becomes 632.
        x = static_cast<Int16>((x - 1) * 8);
        y = static_cast<Int16>((y - 1) * 8);
    }
    Registers regs;
    regs.AX = 4;
    regs.CX = static_cast<std::uint16_t>(x);
    regs.DX = static_cast<std::uint16_t>(y);
    CallDriver(regs);
}

void MouseSetFields(const std::vector<platform::PointerField>& fields) { platform::Mouse().SetFields(fields); }

void ResetMouseModule() { MouseCellMode = MouseMoved = MouseLastX = MouseLastY = 0; }
