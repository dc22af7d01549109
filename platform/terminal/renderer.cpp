#include "platform/terminal/renderer.h"

#include "platform/cp437.h"

namespace platform::terminal {

namespace {
constexpr std::uint8_t kVisibleBits = 0x7F;  // the blink bit is not shown

int Fg(std::uint8_t attr) { return attr & 0x0F; }
int Bg(std::uint8_t attr) { return (attr >> 4) & 0x07; }
}  // namespace

int AnsiColour(int dosColour) {
    static const int kDosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kDosToAnsi[dosColour & 7];
}

std::string AttributeParameters(std::uint8_t attr, bool sixteenColours) {
    int fg = Fg(attr);
    std::string p;
    if (fg >= 8 && !sixteenColours) p = "1;";
    p += std::to_string((fg >= 8 && sixteenColours ? 90 : 30) + AnsiColour(fg));
    p += ';';
    p += std::to_string(40 + AnsiColour(Bg(attr)));
    return p;
}

Frame ComposeFrame(const ScreenBuffer& screen, bool pointerVisible, int pointerColumn, int pointerRow) {
    Frame frame;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            Cell cell = screen.At(c, r);
            cell.attr &= kVisibleBits;
            frame[(r - 1) * kColumns + (c - 1)] = cell;
        }
    if (pointerVisible && pointerColumn >= 1 && pointerColumn <= kColumns && pointerRow >= 1 && pointerRow <= kRows) {
        Cell& cell = frame[(pointerRow - 1) * kColumns + (pointerColumn - 1)];
        cell.attr = static_cast<std::uint8_t>(((Fg(cell.attr) & 7) << 4) | Bg(cell.attr));
    }
    return frame;
}

std::vector<std::string> SmallTerminalNotice(int columns, int rows) {
    std::string text = "Zarnith needs a terminal of at least " + std::to_string(kColumns) + "x" +
                       std::to_string(kRows) + " characters; this one is " + std::to_string(columns) + "x" +
                       std::to_string(rows) + ". Enlarge it to go on.";
    std::vector<std::string> lines;
    if (columns < 1 || rows < 1) return lines;
    std::size_t width = static_cast<std::size_t>(columns);
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {  // word by word; a word longer than the line is cut
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        while (word.size() > width) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (line.empty()) line = word;
        else if (line.size() + 1 + word.size() <= width) line += " " + word;
        else lines.push_back(line), line = word;
    }
    if (!line.empty()) lines.push_back(line);
    if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

void FrameWriter::MoveTo(int column, int row, std::string& out) {
    if (row == row_ && column == column_) return;
    if (row == row_ && column > column_ && column_ > 0) {
        int n = column - column_;
        out += n == 1 ? "\x1b[C" : "\x1b[" + std::to_string(n) + "C";
    } else if (column == 1) {
        out += row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
    } else {
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    }
    column_ = column;
    row_ = row;
}

void FrameWriter::SetPen(std::uint8_t attr, std::string& out) {
    if (pen_ == attr) return;
    bool needReset = pen_ < 0 || (!sixteen_ && Fg(static_cast<std::uint8_t>(pen_)) >= 8 && Fg(attr) < 8);
    if (needReset) {
        out += "\x1b[0;" + AttributeParameters(attr, sixteen_) + "m";
    } else {
        std::string p;
        auto old = static_cast<std::uint8_t>(pen_);
        if (Fg(old) != Fg(attr)) {
            int fg = Fg(attr);
            if (fg >= 8 && !sixteen_) p += "1;";
            p += std::to_string((fg >= 8 && sixteen_ ? 90 : 30) + AnsiColour(fg));
        }
        if (Bg(old) != Bg(attr)) {
            if (!p.empty()) p += ';';
            p += std::to_string(40 + AnsiColour(Bg(attr)));
        }
        out += "\x1b[" + p + "m";
    }
    pen_ = attr;
}

void FrameWriter::Glyph(std::uint8_t ch, std::string& out) const {
    if (ch == 0) {
        out += ' ';
    } else if (utf8_) {
        cp437::AppendUtf8(out, cp437::ToUnicode(ch));
    } else {
        out += cp437::AsciiStandIn(ch);
    }
}

void FrameWriter::Render(const Frame& frame, int cursorColumn, int cursorRow, std::string& out) {
    if (!valid_) {
        out += "\x1b[0m\x1b[2J";
        pen_ = -1;
        column_ = row_ = -1;
    }
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const Cell& want = frame[(r - 1) * kColumns + (c - 1)];
            Cell& shown = shown_[(r - 1) * kColumns + (c - 1)];
            if (valid_ && shown == want) continue;
            MoveTo(c, r, out);
            SetPen(want.attr, out);
            Glyph(want.ch, out);
            shown = want;
            // Without autowrap the cursor stays in the last column after writing there.
            column_ = c < kColumns ? c + 1 : -1;
        }
    }
    valid_ = true;
    MoveTo(cursorColumn, cursorRow, out);
}

}  // namespace platform::terminal
