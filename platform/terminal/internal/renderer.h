// Shows the console model on a terminal described by terminfo, sending only what changed
// since the last frame: lines that moved up are moved by the terminal (delete line in a
// scroll region), solid blanks are erased in their background where the terminal erases
// so, and the cursor is shown only where the PC's would be seen.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/screen_buffer.h"
#include "platform/terminal/internal/terminal_caps.h"

namespace platform::terminal {

using Frame = std::array<Cell, kColumns * kRows>;

// In a frame's attribute (which never shows blink): the mouse pointer is on the cell.
constexpr std::uint8_t kPointerMark = 0x80;

// The mouse driver's default text pointer: the cell's character kept, its attribute
// ANDed with 77h, then XORed with 77h.
std::uint8_t PointerAttribute(std::uint8_t attr);

// Whether the PC's underline cursor cannot be seen on a cell shown with this character
// and attribute: its two colours are equal, or its glyph fills the bottom of the cell in
// the foreground colour.
bool CellHidesCursor(std::uint8_t ch, std::uint8_t attr);

// The frame to show: the model's cells without blink, the pointer's cell (when shown)
// marked with kPointerMark.
Frame ComposeFrame(const ScreenBuffer& screen, bool pointerVisible, int pointerColumn, int pointerRow);

// The text shown while the terminal is smaller than the screen, as lines of at most
// columns characters (as many as fit in rows).
std::vector<std::string> SmallTerminalNotice(int columns, int rows);

class FrameWriter {
public:
    FrameWriter(bool utf8, TerminalCaps caps);

    // The terminal's contents are unknown (start, resize, a notice drawn over it): the
    // next frame is sent whole.
    void Invalidate();
    bool Valid() const { return valid_; }

    // Appends the bytes that turn what the terminal shows into frame, ending with the
    // terminal cursor at (cursorColumn, cursorRow), shown or hidden by its cell. Nothing
    // when all is already so.
    void Render(const Frame& frame, int cursorColumn, int cursorRow, std::string& out);

    const TerminalCaps& Caps() const { return caps_; }

private:
    // A cell as this terminal shows it: the pointer resolved, and on a terminal without
    // colours the attribute reduced to reverse (bit 0) and bold (bit 1).
    Cell Shown(const Cell& frameCell) const;
    bool Same(const Cell& a, const Cell& b) const;
    bool Blank(const Cell& c) const { return c.ch == ' '; }

    void ClearScreen(const std::array<Cell, kColumns * kRows>& want, std::string& out);
    void MoveLinesUp(const std::array<Cell, kColumns * kRows>& want, std::string& out);
    void DrawRow(const std::array<Cell, kColumns * kRows>& want, int row, std::string& out);
    void MoveTo(int column, int row, std::string& out);
    void SetPen(std::uint8_t attr, std::string& out);
    // The character's glyph: UTF-8, or where the locale cannot show it, the terminal's line
    // set for lines, blocks and arrows (the nearest it offers), ASCII stand-ins for the rest.
    void Glyph(std::uint8_t ch, std::string& out);
    void UseLineSet(bool on, std::string& out);
    // The attributes were reset: the line set is off, or unknown when the reset says nothing.
    void AfterReset();
    void Forget(std::size_t index) { known_.reset(index); }

    bool utf8_;
    TerminalCaps caps_;
    bool valid_ = false;
    std::array<Cell, kColumns * kRows> shown_{};
    std::bitset<kColumns * kRows> known_;  // which of shown_ the terminal surely shows
    int pen_ = -1;                         // shown attribute the terminal writes with; -1 unknown
    int column_ = -1, row_ = -1;           // terminal cursor; -1 unknown
    int cursorShown_ = -1;                 // 1 shown, 0 hidden, -1 unknown
    int lineSetShown_ = -1;                // the terminal writes with its line set: 1 yes, 0 no, -1 unknown
};

}  // namespace platform::terminal
