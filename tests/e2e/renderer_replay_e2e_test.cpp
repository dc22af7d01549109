// The renderer's output played into a terminal emulator: after every frame, sent whole or
// as changes only, the emulated screen shows exactly the model's cells and cursor.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>

#include "platform/cp437.h"
#include "platform/terminal/renderer.h"

namespace {

using platform::Cell;
using platform::kColumns;
using platform::kRows;
using platform::ScreenBuffer;
using platform::terminal::ComposeFrame;
using platform::terminal::FrameWriter;

class Emulator {
public:
    Emulator() : vt_(vterm_new(kRows, kColumns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        Play("\x1b[?7l");  // the host turns autowrap off when it takes the terminal over
    }
    ~Emulator() { vterm_free(vt_); }
    void Play(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // The differences between the emulated screen and the model, described.
    std::string Differences(const ScreenBuffer& model, bool sixteen) {
        static const int kDosToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        std::string diffs;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
                const Cell& want = model.At(c, r);
                char32_t glyph = want.ch == 0 ? U' ' : cp437::ToUnicode(want.ch);
                int fg = want.attr & 0x0F, bg = (want.attr >> 4) & 7;
                int wantFg = sixteen ? kDosToAnsi[fg & 7] + (fg >= 8 ? 8 : 0) : kDosToAnsi[fg & 7];
                bool wantBold = !sixteen && fg >= 8;
                bool ok = cell.chars[0] == glyph && VTERM_COLOR_IS_INDEXED(&cell.fg) &&
                          cell.fg.indexed.idx == wantFg && VTERM_COLOR_IS_INDEXED(&cell.bg) &&
                          cell.bg.indexed.idx == kDosToAnsi[bg] && cell.attrs.bold == wantBold;
                if (!ok) diffs += "(" + std::to_string(c) + "," + std::to_string(r) + ") ";
            }
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        if (pos.col + 1 != model.CursorColumn() || pos.row + 1 != model.CursorRow()) diffs += "cursor";
        return diffs;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

TEST(RendererReplay, EveryFrameShowsTheModelExactly) {
    for (bool sixteen : {true, false}) {
        SCOPED_TRACE(sixteen ? "16 colours" : "8 colours");
        std::mt19937 random(1234);
        ScreenBuffer model;
        FrameWriter writer(true, sixteen);
        Emulator term;
        for (int frame = 0; frame < 40; ++frame) {
            // Scattered cells, runs along a row, the last column and the bottom row.
            int changes = frame == 0 ? 2000 : static_cast<int>(random() % 60);
            for (int i = 0; i < changes; ++i) {
                int c = frame == 0 ? i % kColumns + 1 : static_cast<int>(random() % kColumns) + 1;
                int r = frame == 0 ? i / kColumns + 1 : static_cast<int>(random() % kRows) + 1;
                if (i % 7 == 0) c = kColumns;
                if (i % 11 == 0) r = kRows;
                int run = 1 + static_cast<int>(random() % 5);
                for (int k = 0; k < run && c + k <= kColumns; ++k)
                    model.At(c + k, r) = Cell{static_cast<std::uint8_t>(random() % 256),
                                              static_cast<std::uint8_t>(random() % 256)};
            }
            model.SetCursorAbsolute(static_cast<int>(random() % kColumns) + 1, static_cast<int>(random() % kRows) + 1);
            if (frame == 20) writer.Invalidate();
            std::string out;
            writer.Render(ComposeFrame(model, false, 1, 1), model.CursorColumn(), model.CursorRow(), out);
            term.Play(out);
            ASSERT_EQ(term.Differences(model, sixteen), "") << "frame " << frame;
        }
    }
}

}  // namespace
