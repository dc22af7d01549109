// Shows the console model on an ANSI terminal, sending only the cells that changed since
// the last frame, with the 16 DOS colours mapped onto the terminal's.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_buffer.h"

namespace platform::terminal {

using Frame = std::array<Cell, kColumns * kRows>;

// The ANSI colour number (0-7) of a DOS colour's low three bits: BIOS order has blue
// and red, cyan and brown the other way round.
int AnsiColour(int dosColour);

// The SGR parameters that show a DOS attribute: background from its low three bits only
// (no blink), bright foregrounds 8-15 through the terminal's bright colours or, where the
// terminal has only eight, as bold.
std::string AttributeParameters(std::uint8_t attr, bool sixteenColours);

// The frame to show: the model's cells, with the mouse pointer (when shown) as the cell
// under it in swapped colours.
Frame ComposeFrame(const ScreenBuffer& screen, bool pointerVisible, int pointerColumn, int pointerRow);

// The text shown while the terminal is smaller than the screen, as lines of at most
// columns characters (as many as fit in rows).
std::vector<std::string> SmallTerminalNotice(int columns, int rows);

class FrameWriter {
public:
    FrameWriter(bool utf8, bool sixteenColours) : utf8_(utf8), sixteen_(sixteenColours) {}

    // The terminal's contents are unknown (start, resize, a notice drawn over it): the
    // next frame is sent whole.
    void Invalidate() { valid_ = false; }
    bool Valid() const { return valid_; }

    // Appends the bytes that turn what the terminal shows into frame, ending with the
    // terminal cursor at (cursorColumn, cursorRow). Nothing when all is already so.
    void Render(const Frame& frame, int cursorColumn, int cursorRow, std::string& out);

private:
    void MoveTo(int column, int row, std::string& out);
    void SetPen(std::uint8_t attr, std::string& out);
    void Glyph(std::uint8_t ch, std::string& out) const;

    bool utf8_;
    bool sixteen_;
    bool valid_ = false;
    Frame shown_{};
    int pen_ = -1;                  // attribute the terminal writes with; -1 unknown
    int column_ = -1, row_ = -1;    // terminal cursor; -1 unknown
};

}  // namespace platform::terminal
