// The renderer's output played into a terminal emulator: after every frame, sent whole or
// as changes only, with lines deleted and windows cleared, the emulated screen shows the
// model's cells, pointer and cursor as each kind of terminal should.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>

#include "platform/console/cp437.h"
#include "platform/console/dos_palette.h"
#include "platform/terminal/internal/renderer.h"

namespace {

using platform::Cell;
using platform::kColumns;
using platform::kRows;
using platform::ScreenBuffer;
using platform::terminal::CellHidesCursor;
using platform::terminal::ColourDepth;
using platform::terminal::ComposeFrame;
using platform::terminal::FrameWriter;
using platform::terminal::PointerAttribute;
using platform::terminal::TerminalCaps;

// Exchanging the red and blue bits turns DOS order into ANSI order and back, so one table serves
// both ways: DOS 1 (blue) is ANSI 4, DOS 6 (brown) is ANSI 3. The indexes used here are 0 to 7;
// the bright bit is handled apart.
constexpr const auto& kDosToAnsi = platform::kAnsiDosSwap;

// Luma weights scaled by 1000 to stay in integers. The result has no use as an absolute value; it
// only ranks two palette colours.
int Brightness(int colour) {
    const auto& c = platform::kDosPalette[static_cast<std::size_t>(colour)];
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

// A libvterm terminal fed through Play and compared with the model by Differences. libvterm keeps
// the addresses of this object and of callbacks_, so an Emulator must stay where it was built.
class Emulator {
public:
    explicit Emulator(const TerminalCaps& caps) : vt_(vterm_new(kRows, kColumns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
            // Returning 1 accepts the property change; libvterm treats 0 as a refusal. The lambda
            // captures nothing, since it has to become a plain C function pointer, so the object
            // arrives through user.
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursorVisible_ = val->boolean;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // A hard reset is needed before the first input. It comes after the callbacks are set, so
        // property changes it causes reach cursorVisible_ too.
        vterm_screen_reset(screen_, 1);
        Play(caps.wrapOff);  // as the host does when it takes the terminal over
    }
    ~Emulator() { vterm_free(vt_); }
    void Play(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // The differences between the emulated screen and what the model should look like.
    std::string Differences(const ScreenBuffer& model, int pointerColumn, int pointerRow, const TerminalCaps& caps) {
        // Stays empty when everything matches. Each wrong cell adds its "(column,row) ", so one
        // failure shows the whole pattern of damage.
        std::string diffs;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) {
                // Where lastCellScrolls is set, the bottom right cell is not compared and may
                // differ from the model.
                if (caps.lastCellScrolls && r == kRows && c == kColumns) continue;
                VTermScreenCell cell{};
                // libvterm counts from 0 with the row first, the model from 1 with the column
                // first: column 80 of row 1 is {0, 79}.
                vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
                const Cell& want = model.At(c, r);
                bool pointer = c == pointerColumn && r == pointerRow;
                // Bit 7 is left out of the comparison, so backgrounds run from 0 to 7: 0x9F is
                // checked as 0x1F.
                int attr = want.attr & 0x7F;
                // Without colours the pointer shows as flipped reverse video instead, checked in
                // the None case below.
                if (pointer && caps.depth != ColourDepth::None)
                    attr = PointerAttribute(static_cast<std::uint8_t>(attr));
                int fg = attr & 0x0F, bg = (attr >> 4) & 7;
                // Character 0 and the space look the same, and libvterm gives 0 for an empty cell,
                // so all of these compare as a space. The foreground of a blank is not compared,
                // as nothing of it can be seen.
                bool blank = want.ch == ' ' || want.ch == 0;
                char32_t glyph = blank ? U' ' : cp437::ToUnicode(want.ch);
                char32_t got = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
                bool ok = true;
                switch (caps.depth) {
                    case ColourDepth::None: {
                        // Text in its own background colour is invisible in DOS; with no colours
                        // to hide it, a space must stand there.
                        if (fg == bg) glyph = U' ';
                        // Reverse video stands for a background brighter than the foreground, and
                        // the pointer inverts that: 0x70, black on grey, is reversed, but plain
                        // under the pointer.
                        bool reverse = (Brightness(bg) > Brightness(fg)) != pointer;
                        ok = got == glyph && cell.attrs.reverse == reverse &&
                             (glyph == U' ' || cell.attrs.bold == (fg >= 8));
                        break;
                    }
                    case ColourDepth::Direct: {
                        auto is = [](const VTermColor& v, int colour) {
                            const auto& p = platform::kDosPalette[static_cast<std::size_t>(colour)];
                            return VTERM_COLOR_IS_RGB(&v) && v.rgb.red == p.r && v.rgb.green == p.g &&
                                   v.rgb.blue == p.b;
                        };
                        ok = got == glyph && is(cell.bg, bg) && (glyph == U' ' || is(cell.fg, fg));
                        break;
                    }
                    default: {
                        bool sixteen = caps.depth == ColourDepth::Sixteen;
                        // With sixteen colours a bright foreground has its own index, elsewhere it
                        // is the dark index plus bold: yellow (14) is index 11 without bold, or
                        // index 3 with bold.
                        int wantFg = sixteen ? kDosToAnsi[fg & 7] + (fg >= 8 ? 8 : 0) : kDosToAnsi[fg & 7];
                        ok = got == glyph && VTERM_COLOR_IS_INDEXED(&cell.bg) &&
                             cell.bg.indexed.idx == kDosToAnsi[static_cast<std::size_t>(bg)] &&
                             (glyph == U' ' || (VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx == wantFg &&
                                                cell.attrs.bold == (!sixteen && fg >= 8)));
                    }
                }
                if (!ok) diffs += "(" + std::to_string(c) + "," + std::to_string(r) + ") ";
            }
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        if (pos.col + 1 != model.CursorColumn() || pos.row + 1 != model.CursorRow()) diffs += "cursor ";
        if (!caps.hide.empty()) {
            const Cell& under = model.At(model.CursorColumn(), model.CursorRow());
            std::uint8_t attr = under.attr & 0x7F;
            if (model.CursorColumn() == pointerColumn && model.CursorRow() == pointerRow) attr = PointerAttribute(attr);
            // Visible and hidden are opposites, so equal values here mean a mismatch.
            if (cursorVisible_ == CellHidesCursor(under.ch, attr)) diffs += "cursor visibility";
        }
        return diffs;
    }

private:
    VTerm* vt_;
    // Obtained from vt_ and released with it, so the destructor frees vt_ alone.
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    bool cursorVisible_ = true;
};

// The model, the writer and the emulator live through all 60 frames of a kind, so a change the
// writer fails to send stays on the emulated screen and is caught. The generator restarts from the
// same seed, giving each kind the same frames.
TEST(RendererReplay, EveryFrameShowsTheModelOnEachKindOfTerminal) {
    struct Kind {
        const char* term;
        const char* colourTerm;
    } kinds[] = {{"xterm-256color", nullptr},
                 {"xterm-256color", "truecolor"},
                 {"screen-256color", nullptr},
                 {"xterm", nullptr},
                 {"linux", nullptr},
                 {"xterm-mono", nullptr},
                 {"vt100", nullptr}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(std::string(kind.term) + (kind.colourTerm ? " direct" : ""));
        TerminalCaps caps;
        std::string reason;
        ASSERT_TRUE(platform::terminal::ReadTerminalCaps(kind.term, kind.colourTerm, caps, reason)) << reason;
        std::mt19937 random(1234);
        ScreenBuffer model;
        FrameWriter writer(true, caps);
        Emulator term(caps);
        for (int frame = 0; frame < 60; ++frame) {
            // Scattered cells, runs along a row, the last column and the bottom row.
            int changes = frame == 0 ? 2000 : static_cast<int>(random() % 60);
            for (int i = 0; i < changes; ++i) {
                // Frame 0 walks the grid row by row: with 80 columns, i = 85 is column 6 of row 2.
                // Later frames pick cells at random.
                int c = frame == 0 ? i % kColumns + 1 : static_cast<int>(random() % kColumns) + 1;
                int r = frame == 0 ? i / kColumns + 1 : static_cast<int>(random() % kRows) + 1;
                // Both redirections meet when i is a multiple of 77, which aims at the bottom
                // right corner.
                if (i % 7 == 0) c = kColumns;
                if (i % 11 == 0) r = kRows;
                int run = 1 + static_cast<int>(random() % 5);
                for (int k = 0; k < run && c + k <= kColumns; ++k)
                    model.At(c + k, r) =
                        Cell{static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 256)};
            }
            // Now and then what the screens do: lines deleted in a window the width of the
            // screen, a cleared window, a cleared screen.
            model.textAttr = static_cast<std::uint8_t>(random() % 128);
            switch (frame % 6) {
                case 1: {
                    int top = 1 + static_cast<int>(random() % 10);
                    // The bottom is at most 10 + 5 + 9 = 24, so the window fits in 25 rows.
                    model.SetWindow(1, top, kColumns, top + 5 + static_cast<int>(random() % 10));
                    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) model.DelLine();
                    break;
                }
                case 3:
                    model.SetWindow(50, 10, 73, 18);
                    model.ClrScr();
                    break;
                case 5:
                    // True for frames 5, 17, 29, 41 and 53. The window is the full screen here, as
                    // the previous frame restored it.
                    if (frame % 12 == 5) model.ClrScr();
                    break;
            }
            // Undoes the windows set above, so that the next frame starts from the full screen.
            model.SetWindow(1, 1, kColumns, kRows);
            model.SetCursorAbsolute(static_cast<int>(random() % kColumns) + 1, static_cast<int>(random() % kRows) + 1);
            int pc = static_cast<int>(random() % kColumns) + 1, pr = static_cast<int>(random() % kRows) + 1;
            // Invalidated in mid-sequence, over a screen that still holds the earlier frames.
            if (frame == 20) writer.Invalidate();
            std::string out;
            writer.Render(ComposeFrame(model, true, pc, pr), model.CursorColumn(), model.CursorRow(), out);
            term.Play(out);
            // The first mismatch ends the test, since later frames build on this screen.
            ASSERT_EQ(term.Differences(model, pc, pr, caps), "") << "frame " << frame;
        }
    }
}

}  // namespace
