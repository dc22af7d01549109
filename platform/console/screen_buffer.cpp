/*
 * Writes bytes into the cell grid at a cursor kept in full-screen coordinates, wrapping and
 * scrolling inside the current window. Put drives the cursor, and NewLine scrolls through DelLine;
 * changes to cells raise the version, cursor moves alone do not.
 */
#include "platform/console/screen_buffer.h"

namespace platform {

ScreenBuffer::ScreenBuffer() = default;

void ScreenBuffer::SetWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
    cx_ = x1;
    cy_ = y1;
}

void ScreenBuffer::GotoXY(int column, int row) {
    // With the window's left edge at 10, column 5 becomes screen column 14.
    int x = x1_ + column - 1;
    int y = y1_ + row - 1;
    if (column < 1 || row < 1 || x > x2_ || y > y2_) return;
    cx_ = x;
    cy_ = y;
}

void ScreenBuffer::SetCursorAbsolute(int column, int row) {
    if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
    cx_ = column;
    cy_ = row;
}

void ScreenBuffer::ClrScr() {
    for (int y = y1_; y <= y2_; ++y)
        for (int x = x1_; x <= x2_; ++x) At(x, y) = Cell{' ', textAttr};
    cx_ = x1_;
    cy_ = y1_;
    ++version_;
}

void ScreenBuffer::DelLine() {
    // Copying from the top down reads each row before it is overwritten.
    for (int y = cy_; y < y2_; ++y)
        for (int x = x1_; x <= x2_; ++x) At(x, y) = At(x, y + 1);
    for (int x = x1_; x <= x2_; ++x) At(x, y2_) = Cell{' ', textAttr};
    ++version_;
}

void ScreenBuffer::ScrollWindowUp() {
    int saved = cy_;
    // DelLine works from the cursor's row, so the cursor visits the window's top row and then
    // returns.
    cy_ = y1_;
    DelLine();
    cy_ = saved;
}

// One line down; below the window's last line the window scrolls at once.
void ScreenBuffer::NewLine() {
    if (cy_ < y2_) {
        ++cy_;
    } else {
        ScrollWindowUp();
    }
}

bool ScreenBuffer::Put(std::uint8_t byte) {
    switch (byte) {
        case 7: return true;
        case 8:
            // Backspace only moves the cursor; the cell keeps its character.
            if (cx_ > x1_) --cx_;
            return false;
        case 10: NewLine(); return false;
        case 13: cx_ = x1_; return false;
        default:
            At(cx_, cy_) = Cell{byte, textAttr};
            ++version_;
            if (cx_ < x2_) {
                ++cx_;
            } else {
                // The wrap happens at once, so filling the window's bottom-right cell already
                // scrolls it.
                cx_ = x1_;
                NewLine();
            }
            return false;
    }
}

int ScreenBuffer::Write(std::string_view bytes) {
    int bells = 0;
    for (char c : bytes) bells += Put(static_cast<std::uint8_t>(c)) ? 1 : 0;
    return bells;
}

}  // namespace platform
