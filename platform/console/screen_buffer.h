// The 80x25 text screen: cells of a CP437 byte and an attribute, a window and a cursor,
// with the writing rules of the PC's console (wrap, scroll, BEL, BS, CR, LF).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// A 1-based screen column or row (1 to kColumns or kRows) as an index into a row or column of cells.
constexpr std::size_t CellIndex(int position) { return static_cast<std::size_t>(position - 1); }

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;  // background * 16 + foreground
    bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
public:
    ScreenBuffer();

    // Cells by screen position, 1-based.
    const Cell& At(int column, int row) const { return cells_[CellIndex(row)][CellIndex(column)]; }
    Cell& At(int column, int row) { return cells_[CellIndex(row)][CellIndex(column)]; }

    // Sets one cell, counting the change (for output copied in from a child's terminal).
    void SetCell(int column, int row, Cell cell) {
        Cell& target = cells_[CellIndex(row)][CellIndex(column)];
        if (target == cell) return;
        target = cell;
        ++version_;
    }

    std::uint8_t textAttr = 0x07;

    void SetWindow(int x1, int y1, int x2, int y2);  // ignored when invalid
    int WindowLeft() const { return x1_; }
    int WindowTop() const { return y1_; }
    int WindowRight() const { return x2_; }
    int WindowBottom() const { return y2_; }

    // Cursor, relative to the window as GotoXY and WhereX see it.
    void GotoXY(int column, int row);  // ignored when outside the window
    int WhereX() const { return cx_ - x1_ + 1; }
    int WhereY() const { return cy_ - y1_ + 1; }
    // Cursor on the full screen, 1-based.
    int CursorColumn() const { return cx_; }
    int CursorRow() const { return cy_; }
    void SetCursorAbsolute(int column, int row);

    void ClrScr();
    void DelLine();
    // Writes one byte by the console rules; returns true for BEL (the caller beeps).
    bool Put(std::uint8_t byte);
    // Writes every byte; returns the number of BELs met.
    int Write(std::string_view bytes);

    // Counts every change to a cell, so a renderer can tell a frame changed.
    std::uint64_t Version() const { return version_; }

private:
    void ScrollWindowUp();
    void NewLine();

    std::array<std::array<Cell, kColumns>, kRows> cells_{};
    int x1_ = 1, y1_ = 1, x2_ = kColumns, y2_ = kRows;
    int cx_ = 1, cy_ = 1;
    std::uint64_t version_ = 0;
};

}  // namespace platform
