#include "platform/terminal/internal/renderer.h"

#include <string_view>
#include <utility>

#include "platform/console/cp437.h"
#include "platform/console/dos_palette.h"

namespace platform::terminal {

namespace {

constexpr std::uint8_t kVisibleBits = 0x7F;  // the blink bit is not shown
constexpr int kCells = kColumns * kRows;

// Bits of a shown attribute on a terminal without colours.
constexpr std::uint8_t kMonoReverse = 1;
constexpr std::uint8_t kMonoBold = 2;

// A blank run shorter than this is written as spaces rather than erased.
constexpr int kShortestErase = 12;
// A full clear is used when at least this many cells turn into one blank.
constexpr int kClearFrom = kCells / 2;

int Fg(std::uint8_t attr) { return attr & 0x0F; }
int Bg(std::uint8_t attr) { return (attr >> 4) & 0x07; }
std::size_t Index(int column, int row) { return CellIndex(row) * kColumns + CellIndex(column); }

// Brightness of a DOS colour, to tell light from dark on a terminal without colours.
int Brightness(int colour) {
    const Rgb& c = kDosPalette[Entry(colour)];  // a DOS colour, 0 to 15
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

// The attribute a frame cell is seen in on a colour screen.
std::uint8_t SeenAttribute(const Cell& frameCell) {
    std::uint8_t attr = frameCell.attr & kVisibleBits;
    return (frameCell.attr & kPointerMark) ? PointerAttribute(attr) : attr;
}

// The VT100 line-drawing symbols that stand for a CP437 character, nearest first: lines
// and corners (double ones as single, which is all the line set has), blocks, arrows and
// a few signs.
std::string_view LineSymbols(std::uint8_t ch) {
    // One line a symbol of the line set.
    // clang-format off
    switch (ch) {
        case 179: case 186: return "x";
        case 196: case 205: return "q";
        case 218: case 201: case 213: case 214: return "l";
        case 191: case 187: case 183: case 184: return "k";
        case 192: case 200: case 211: case 212: return "m";
        case 217: case 188: case 189: case 190: return "j";
        case 195: case 204: case 198: case 199: return "t";
        case 180: case 185: case 181: case 182: return "u";
        case 194: case 203: case 209: case 210: return "w";
        case 193: case 202: case 207: case 208: return "v";
        case 197: case 206: case 215: case 216: return "n";
        case 176: case 177: case 178: return "a0";                       // shades
        case 219: case 220: case 221: case 222: case 223: case 254: return "0a";  // blocks
        case 24: case 30: return "-";
        case 25: case 31: return ".";
        case 26: case 16: return "+";
        case 27: case 17: return ",";
        case 4: return "`";
        case 248: return "f";
        case 241: return "g";
        case 249: case 250: return "~";
        case 242: return "z";
        case 243: return "y";
        case 227: return "{";
        case 156: return "}";
        default: return {};
    }
    // clang-format on
}

}  // namespace

std::uint8_t PointerAttribute(std::uint8_t attr) { return static_cast<std::uint8_t>((attr & 0x77) ^ 0x77); }

bool CellHidesCursor(std::uint8_t ch, std::uint8_t attr) {
    return Fg(attr) == Bg(attr) || ch == 0xDB || ch == 0xDC;  // █ ▄
}

Frame ComposeFrame(const ScreenBuffer& screen, bool pointerVisible, int pointerColumn, int pointerRow) {
    Frame frame;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            Cell cell = screen.At(c, r);
            cell.attr &= kVisibleBits;
            frame[Index(c, r)] = cell;
        }
    if (pointerVisible && pointerColumn >= 1 && pointerColumn <= kColumns && pointerRow >= 1 && pointerRow <= kRows)
        frame[Index(pointerColumn, pointerRow)].attr |= kPointerMark;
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
        if (line.empty())
            line = word;
        else if (line.size() + 1 + word.size() <= width)
            line += " " + word;
        else
            lines.push_back(line), line = word;
    }
    if (!line.empty()) lines.push_back(line);
    if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

FrameWriter::FrameWriter(bool utf8, TerminalCaps caps) : utf8_(utf8), caps_(std::move(caps)) {}

void FrameWriter::Invalidate() { valid_ = false; }

Cell FrameWriter::Shown(const Cell& frameCell) const {
    std::uint8_t ch = frameCell.ch == 0 ? ' ' : frameCell.ch;
    if (caps_.depth != ColourDepth::None) return Cell{ch, SeenAttribute(frameCell)};
    // Without colours: light on dark is plain, dark on light reversed, bright text bold;
    // the pointer turns the cell's video round. Text in its background's colour is unseen.
    std::uint8_t attr = frameCell.attr & kVisibleBits;
    int fg = Fg(attr), bg = Bg(attr);
    bool reverse = Brightness(bg) > Brightness(fg);
    if (frameCell.attr & kPointerMark) reverse = !reverse;
    std::uint8_t shown = static_cast<std::uint8_t>((reverse ? kMonoReverse : 0) | (fg >= 8 ? kMonoBold : 0));
    return Cell{fg == bg ? static_cast<std::uint8_t>(' ') : ch, shown};
}

// Cells are compared exactly, blanks too: a blank's foreground is the colour the PC's
// cursor takes on it, and tests read it back.
bool FrameWriter::Same(const Cell& a, const Cell& b) const { return a == b; }

void FrameWriter::MoveTo(int column, int row, std::string& out) {
    if (row == row_ && column == column_) return;
    const std::string* best = &caps_.MoveTo(column, row);
    if (row == row_ && column > column_ && column_ > 0) {
        const std::string& right = caps_.right[Entry(column - column_)];
        if (!right.empty() && right.size() < best->size()) best = &right;
    }
    out += *best;
    column_ = column;
    row_ = row;
}

void FrameWriter::SetPen(std::uint8_t attr, std::string& out) {
    if (pen_ == attr) return;
    struct Look {
        int fg = -1, bg = -1;
        bool bold = false, reverse = false;
    };
    bool colours = caps_.depth != ColourDepth::None;
    auto lookOf = [&](std::uint8_t a) {
        Look l;
        if (colours) {
            l.fg = Fg(a);
            l.bg = Bg(a);
            l.bold = caps_.depth == ColourDepth::Eight && l.fg >= 8;
        } else {
            l.reverse = (a & kMonoReverse) != 0;
            l.bold = (a & kMonoBold) != 0;
        }
        return l;
    };
    Look want = lookOf(attr);
    Look now;
    if (pen_ >= 0) now = lookOf(static_cast<std::uint8_t>(pen_));
    if (pen_ < 0 || (now.bold && !want.bold) || (now.reverse && !want.reverse)) {
        out += caps_.reset;
        AfterReset();
        now = Look{};
    }
    if (want.bold && !now.bold) out += caps_.bold;
    if (want.reverse && !now.reverse) out += caps_.reverse;
    if (colours) {
        // A wanted colour is 0 or more; a shown one is -1 when not known, ruled out first.
        const std::string& fg = caps_.foreground[Entry(want.fg)];
        if (now.fg < 0 || fg != caps_.foreground[Entry(now.fg)]) out += fg;
        if (now.bg < 0 || want.bg != now.bg) out += caps_.background[Entry(want.bg)];
    }
    pen_ = attr;
}

void FrameWriter::Glyph(std::uint8_t ch, std::string& out) {
    if (utf8_) {
        cp437::AppendUtf8(out, cp437::ToUnicode(ch));
        return;
    }
    char symbol = 0;
    for (char c : LineSymbols(ch))
        if ((symbol = caps_.lineSet[static_cast<unsigned char>(c)]) != 0) break;
    // A blank looks the same in either set.
    if (ch != ' ') UseLineSet(symbol != 0, out);
    if (symbol != 0)
        out += symbol;
    else
        out += cp437::AsciiStandIn(ch);
}

void FrameWriter::UseLineSet(bool on, std::string& out) {
    if (!caps_.HasLineSet() || lineSetShown_ == (on ? 1 : 0)) return;
    out += on ? caps_.lineSetOn : caps_.lineSetOff;
    lineSetShown_ = on ? 1 : 0;
}

void FrameWriter::AfterReset() {
    if (caps_.HasLineSet()) lineSetShown_ = caps_.reset.find(caps_.lineSetOff) != std::string::npos ? 0 : -1;
}

void FrameWriter::ClearScreen(const std::array<Cell, kCells>& want, std::string& out) {
    bool colours = caps_.depth != ColourDepth::None;
    if (colours && caps_.erasesInBackground) {
        // The blank the frame has most of becomes the whole screen in one erase.
        std::array<int, 256> count{};
        for (const Cell& c : want)
            if (Blank(c)) ++count[c.attr];
        std::size_t best = 0;
        for (std::size_t a = 1; a < count.size(); ++a)
            if (count[a] > count[best]) best = a;
        SetPen(static_cast<std::uint8_t>(best), out);
        out += caps_.clear;
        shown_.fill(Cell{' ', static_cast<std::uint8_t>(best)});
        known_.set();
    } else {
        out += caps_.reset;
        AfterReset();
        pen_ = -1;
        out += caps_.clear;
        // Erased cells are in the terminal's own colours, known only without colours.
        shown_.fill(Cell{' ', 0});
        if (colours)
            known_.reset();
        else
            known_.set();
    }
    column_ = row_ = 1;
}

void FrameWriter::MoveLinesUp(const std::array<Cell, kCells>& want, std::string& out) {
    if (!caps_.CanDeleteLines()) return;
    auto rowMatches = [&](int wantRow, int shownRow) {
        for (int c = 1; c <= kColumns; ++c) {
            const std::size_t s = Index(c, shownRow);
            if (!known_[s] || !Same(want[Index(c, wantRow)], shown_[s])) return false;
        }
        return true;
    };
    for (int round = 0; round < 4; ++round) {
        // A move gains only the rows that are not yet as wanted where they stand, and
        // is taken for two or more: with fewer such rows there is nothing to look for.
        int differing = 0;
        for (int r = 1; r <= kRows && differing < 2; ++r)
            if (!rowMatches(r, r)) ++differing;
        if (differing < 2) return;
        int bestGain = 1, bestTop = 0, bestEnd = 0, bestShift = 0;
        for (int k = 1; k <= 3; ++k) {
            if (caps_.deleteLines[Entry(k)].empty()) continue;
            for (int t = 1; t + k <= kRows; ++t) {
                int e = t;
                int gain = 0;
                while (e + k <= kRows && rowMatches(e, e + k)) {
                    if (!rowMatches(e, e)) ++gain;
                    ++e;
                }
                if (gain > bestGain) bestGain = gain, bestTop = t, bestEnd = e - 1, bestShift = k;
                if (e > t) t = e - 1;
            }
        }
        if (bestShift == 0) return;
        int top = bestTop, bottom = bestEnd + bestShift, k = bestShift;
        bool region = !(top == 1 && bottom == kRows);
        if (region) {
            out += caps_.Region(top, bottom);
            column_ = row_ = -1;
        }
        MoveTo(1, top, out);
        // The lines brought in are blank in the pen's background (bce) or, without colours,
        // plain when the pen is.
        bool colours = caps_.depth != ColourDepth::None;
        bool fills = colours ? caps_.erasesInBackground : true;
        const Cell& incoming = want[Index(1, bottom)];
        if (!colours)
            SetPen(0, out);
        else if (fills && Blank(incoming))
            SetPen(incoming.attr, out);
        out += caps_.deleteLines[Entry(k)];
        if (region) out += caps_.Region(1, kRows);
        column_ = row_ = -1;
        for (int r = top; r <= bottom - k; ++r)
            for (int c = 1; c <= kColumns; ++c) {
                const std::size_t to = Index(c, r), from = Index(c, r + k);
                shown_[to] = shown_[from];
                known_[to] = known_[from];
            }
        for (int r = bottom - k + 1; r <= bottom; ++r)
            for (int c = 1; c <= kColumns; ++c) {
                const std::size_t i = Index(c, r);
                if (fills && pen_ >= 0)
                    shown_[i] = Cell{' ', static_cast<std::uint8_t>(pen_)};
                else
                    Forget(i);
            }
    }
}

void FrameWriter::DrawRow(const std::array<Cell, kCells>& want, int row, std::string& out) {
    bool colours = caps_.depth != ColourDepth::None;
    // Erasing leaves the pen's background (bce) or, without colours, a plain blank.
    auto canErase = [&](const Cell& blank) {
        return colours ? caps_.erasesInBackground : (blank.attr & kMonoReverse) == 0;
    };
    auto needs = [&](std::size_t i) { return !known_[i] || !Same(want[i], shown_[i]); };
    int c = 1;
    while (c <= kColumns) {
        const std::size_t i = Index(c, row);
        if (!needs(i)) {
            ++c;
            continue;
        }
        const Cell& cell = want[i];
        if (Blank(cell) && canErase(cell)) {
            int run = 1, changed = 0;
            while (c + run <= kColumns && want[Index(c + run, row)] == cell) ++run;
            for (int k = 0; k < run; ++k) changed += needs(Index(c + k, row)) ? 1 : 0;
            bool toEnd = c + run > kColumns;
            const std::string* erase = nullptr;
            if (toEnd && !caps_.clearToEnd.empty() && changed >= 3)
                erase = &caps_.clearToEnd;
            else if (!caps_.eraseChars.empty() && run >= kShortestErase && changed >= kShortestErase)
                erase = &caps_.eraseChars[static_cast<std::size_t>(run)];
            if (erase != nullptr) {
                MoveTo(c, row, out);
                SetPen(cell.attr, out);
                out += *erase;
                for (int k = 0; k < run; ++k) {
                    const std::size_t at = Index(c + k, row);
                    shown_[at] = want[at];
                    known_.set(at);
                }
                c += run;
                continue;
            }
        }
        if (caps_.lastCellScrolls && row == kRows && c == kColumns) break;
        MoveTo(c, row, out);
        SetPen(cell.attr, out);
        Glyph(cell.ch, out);
        shown_[i] = cell;
        known_.set(i);
        // Without autowrap the cursor stays in the last column after writing there.
        column_ = c < kColumns ? c + 1 : -1;
        ++c;
    }
}

void FrameWriter::Render(const Frame& frame, int cursorColumn, int cursorRow, std::string& out) {
    std::array<Cell, kCells> want;
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = Shown(frame[i]);
    const Cell& under = frame[Index(cursorColumn, cursorRow)];
    bool hidden = CellHidesCursor(under.ch, SeenAttribute(under)) && !caps_.hide.empty();

    if (!valid_) {
        pen_ = -1;
        column_ = row_ = -1;
        cursorShown_ = -1;
        lineSetShown_ = -1;
    }
    if (hidden && cursorShown_ != 0) {
        out += caps_.hide;
        cursorShown_ = 0;
    }
    // A clear pays where it leaves known cells: in the background's colour (bce) or,
    // without colours, plain.
    bool clearKnows = caps_.depth == ColourDepth::None || caps_.erasesInBackground;
    if (!valid_) {
        ClearScreen(want, out);
    } else if (clearKnows) {
        std::array<int, 256> turning{};
        for (std::size_t i = 0; i < want.size(); ++i)
            if (Blank(want[i]) && (!known_[i] || !Same(want[i], shown_[i]))) ++turning[want[i].attr];
        for (int n : turning)
            if (n >= kClearFrom) {
                ClearScreen(want, out);
                break;
            }
    }
    MoveLinesUp(want, out);
    for (int r = 1; r <= kRows; ++r) DrawRow(want, r, out);
    valid_ = true;
    // Where the cursor cannot be hidden it rests at its place all the same: on a cell
    // that hides the PC's cursor.
    MoveTo(cursorColumn, cursorRow, out);
    if (!hidden && cursorShown_ != 1) {
        out += caps_.show;
        out += caps_.underline;
        cursorShown_ = 1;
    }
}

}  // namespace platform::terminal
