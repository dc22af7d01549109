/*
 * Keeps a libvterm terminal in step with the DOS screen, turning model cells into escape sequences
 * on the way in and terminal cells into DOS characters and attributes on the way out. The
 * constructor paints the model into the terminal and records how each cell reads back. Feed then
 * parses the child's bytes, which may add bells and replies to State through callbacks, and
 * CopyInto reads the cells again and writes those that differ from the record.
 */
#include "platform/programs/internal/pty_screen.h"

#include <vterm.h>

#include <array>
#include <climits>

#include "platform/console/cp437.h"
#include "platform/console/dos_palette.h"

namespace platform {

namespace {

// Takes the smallest squared RGB distance; the strict comparison leaves a tie with the lower
// colour number.
int NearestDos(Rgb c, int count) {
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < count; ++i) {
        const Rgb& dos = kDosPalette[static_cast<std::size_t>(i)];  // 0 <= i < count <= 16
        long dr = c.r - dos.r, dg = c.g - dos.g, db = c.b - dos.b;
        long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// The xterm 256-colour palette beyond the first 16.
Rgb XtermRgb(int index) {
    if (index >= 232) {
        int level = 8 + (index - 232) * 10;
        return {level, level, level};
    }
    // What remains indexes a 6x6x6 cube with red counting slowest: 208 becomes 192, steps 5, 2 and
    // 0, so the colour is 255, 135, 0.
    index -= 16;
    auto level = [](int step) { return step == 0 ? 0 : 55 + step * 40; };
    return {level(index / 36), level(index / 6 % 6), level(index % 6)};
}

int DosColour(int ansiIndex, int count) {
    // The table turns ANSI numbers into DOS ones here and DOS into ANSI in SgrFor, so it must be
    // its own inverse.
    if (ansiIndex < 16) return kAnsiDosSwap[ansiIndex & 7] + (ansiIndex & 8);
    return NearestDos(XtermRgb(ansiIndex), count);
}

// -1 the default colour, 0-255 an ANSI index, 256 + 0xRRGGBB a direct colour.
int ColourCode(const VTermColor& c, bool foreground) {
    // Tested first because libvterm marks a default with a flag on a colour that also has an
    // indexed or RGB form.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return 256 + (c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue);
}

int ToDos(int code, int count) {
    if (code >= 256) {
        code -= 256;
        return NearestDos({code >> 16 & 0xFF, code >> 8 & 0xFF, code & 0xFF}, count);
    }
    return DosColour(code, count);
}

// An SGR sequence that sets a DOS attribute exactly, by ANSI index.
std::string SgrFor(std::uint8_t attr) {
    const std::size_t fg = attr & 0x07u, bg = (attr >> 4) & 0x07u;  // colour numbers 0 to 7
    const int bright = attr & 0x08;
    // The leading 0 clears what the previous cell set, blink included. Brightness travels in the
    // index (8 to 15), not as bold.
    std::string sgr =
        "\x1b[0;38;5;" + std::to_string(kAnsiDosSwap[fg] + bright) + ";48;5;" + std::to_string(kAnsiDosSwap[bg]);
    if (attr & 0x80) sgr += ";5";
    return sgr + "m";
}

}  // namespace

std::uint8_t AttributeFor(int foreground, int background, bool bold, bool blink, bool reverse,
                          std::uint8_t defaultAttr) {
    int fg = foreground < 0 ? defaultAttr & 0x0F : ToDos(foreground, 16);
    // Bit 7 is blink, so a background has three bits and a bright one loses its intensity: ANSI 12
    // becomes DOS 9, then 1.
    int bg = background < 0 ? (defaultAttr >> 4) & 0x07 : ToDos(background, 16) & 0x07;
    // Default-coloured text is left out, so bold does not alter the intensity it takes from
    // defaultAttr.
    if (bold && foreground >= 0 && foreground < 8) fg |= 0x08;
    // Only the three colour bits trade places; intensity stays with the foreground, so a default
    // of 0x1E reversed gives 0x69.
    if (reverse) {
        int swapped = fg & 0x07;
        fg = bg | (fg & 0x08);
        bg = swapped;
    }
    bool blinking = blink || (background < 0 && (defaultAttr & 0x80) != 0);
    return static_cast<std::uint8_t>((blinking ? 0x80 : 0) | bg << 4 | fg);
}

struct ChildScreen::State {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::uint8_t defaultAttr = 0x07;
    // What each cell read as when last copied: only cells the child changes go to the model.
    std::array<std::array<Cell, kColumns>, kRows> seen{};
    std::string replies;
    int bells = 0;
    bool fed = false;  // output came since the last copy: only then can a cell differ

    Cell Read(int column, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
        char32_t ch = cell.chars[0];
        // An empty cell holds 0 and the right half of a wide character 0xFFFFFFFF; both read as a
        // blank.
        std::uint8_t byte = ch == 0 || ch == 0xFFFFFFFFu ? ' ' : cp437::FromUnicode(ch, '?');
        int fg = ColourCode(cell.fg, true), bg = ColourCode(cell.bg, false);
        return Cell{byte, AttributeFor(fg, bg, cell.attrs.bold, cell.attrs.blink, cell.attrs.reverse, defaultAttr)};
    }
};

namespace {
void CollectReply(const char* bytes, std::size_t length, void* user) {
    static_cast<std::string*>(user)->append(bytes, length);
}

int CountBell(void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

// libvterm keeps the pointer to this table, so it must outlive the terminals; the fifth slot is
// the bell.
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, nullptr, CountBell, nullptr, nullptr, nullptr};
}  // namespace

ChildScreen::ChildScreen(const ScreenBuffer& model) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.vt = vterm_new(kRows, kColumns);
    vterm_set_utf8(s.vt, 1);
    s.screen = vterm_obtain_screen(s.vt);
    vterm_screen_reset(s.screen, 1);
    s.defaultAttr = model.textAttr;

    // The model's picture, cell by cell, then the default pen and the model's cursor.
    std::string picture;
    int lastAttr = -1;
    for (int row = 1; row <= kRows; ++row) {
        // Placing the cursor for each row keeps the picture independent of how the terminal wraps
        // after the last column.
        picture += "\x1b[" + std::to_string(row) + ";1H";
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& cell = model.At(column, row);
            if (cell.attr != lastAttr) {
                picture += SgrFor(cell.attr);
                lastAttr = cell.attr;
            }
            cp437::AppendUtf8(picture, cell.ch == 0 ? U' ' : cp437::ToUnicode(cell.ch));
        }
    }
    // Resetting the pen makes the child's uncoloured output read as default, and so take textAttr.
    picture += "\x1b[0m\x1b[" + std::to_string(model.CursorRow()) + ";" + std::to_string(model.CursorColumn()) + "H";
    vterm_input_write(s.vt, picture.data(), picture.size());
    // Recorded from the terminal, not the model, because the round trip can change a cell:
    // character 0 is painted as a space and must not count as the child's change.
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column)
            s.seen[CellIndex(row)][CellIndex(column)] = s.Read(column, row);
    // Set only after painting, so that bells and replies come from the child's output alone. Both
    // pointers lead into State, whose address stays fixed while the terminal lives.
    vterm_output_set_callback(s.vt, CollectReply, &s.replies);
    vterm_screen_set_callbacks(s.screen, &kCallbacks, &s.bells);
}

ChildScreen::~ChildScreen() { vterm_free(state_->vt); }

void ChildScreen::Feed(std::string_view bytes) {
    // A chunk may end inside an escape sequence or a UTF-8 character; libvterm carries its parser
    // state to the next call.
    vterm_input_write(state_->vt, bytes.data(), bytes.size());
    state_->fed = true;
}

int ChildScreen::TakeBells() {
    int bells = state_->bells;
    state_->bells = 0;
    return bells;
}

std::string ChildScreen::TakeReplies() {
    std::string out;
    out.swap(state_->replies);
    return out;
}

bool ChildScreen::CopyInto(ScreenBuffer& model) {
    State& s = *state_;
    if (!s.fed) return false;
    s.fed = false;
    const std::uint64_t before = model.Version();
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            Cell now = s.Read(column, row);
            Cell& seen = s.seen[CellIndex(row)][CellIndex(column)];
            // Compared with the last reading, not with the model, so cells the child left alone
            // keep whatever the model holds now.
            if (now == seen) continue;
            seen = now;
            model.SetCell(column, row, now);
        }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &cursor);
    // Must be worked out before the cursor is set below; a cursor move alone counts as a change.
    const bool moved = cursor.row + 1 != model.CursorRow() || cursor.col + 1 != model.CursorColumn();
    model.SetCursorAbsolute(cursor.col + 1, cursor.row + 1);
    return moved || model.Version() != before;
}

}  // namespace platform
