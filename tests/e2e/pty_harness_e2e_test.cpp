// The harness itself: what a program writes comes back as glyphs and DOS colours, and
// the end of a program is seen with its status.
#include <gtest/gtest.h>

#include "pty_harness.h"

namespace {

TEST(PtyHarness, ReadsGlyphsAndDosColoursOfWhatAProgramWrites) {
    // ANSI 4 is DOS blue (1), ANSI 3 on 1 is DOS brown (6) on red (4), bright ANSI 3 is yellow (14).
    e2e::PtyProgram app(
        {.program = "/usr/bin/printf", .args = {"\\033[3;5H\\033[34mA\\033[33;41m\\342\\226\\210\\033[93mZ\\033[0m"}});
    ASSERT_EQ(app.WaitForExit(), 0);
    struct Expect {
        int column;
        const char* glyph;
        int fg, bg;
    };
    for (const Expect& e : {Expect{5, "A", 1, 0}, Expect{6, "█", 6, 4}, Expect{7, "Z", 14, 4}}) {
        SCOPED_TRACE(e.column);
        e2e::ScreenCell cell = app.CellAt(e.column, 3);
        EXPECT_EQ(cell.glyph, e.glyph);
        EXPECT_EQ(cell.fg, e.fg);
        EXPECT_EQ(cell.bg, e.bg);
    }
    EXPECT_EQ(app.CellAt(8, 3).glyph, " ");
    EXPECT_EQ(app.RowText(3, 5, 7), "A█Z");
}

TEST(PtyHarness, SeesTheTerminalModesAProgramLeaves) {
    e2e::PtyProgram app({.program = "/usr/bin/printf", .args = {"\\033[?1049h\\033[?1003h\\033[?25l"}});
    ASSERT_EQ(app.WaitForExit(), 0);
    EXPECT_TRUE(app.AltScreen());
    EXPECT_TRUE(app.MouseReporting());
    EXPECT_FALSE(app.CursorVisible());
    EXPECT_FALSE(app.TerminalRestored());

    e2e::PtyProgram stty({.program = "/usr/bin/stty", .args = {"-echo", "-icanon"}});
    ASSERT_EQ(stty.WaitForExit(), 0);
    EXPECT_FALSE(stty.ModesAsAtStart());
    e2e::PtyProgram plain({.program = "/usr/bin/true"});
    ASSERT_EQ(plain.WaitForExit(), 0);
    EXPECT_TRUE(plain.TerminalRestored());
}

TEST(PtyHarness, PassesKeysAndReportsTheExitStatus) {
    // head echoes one line typed at the terminal, then ends.
    e2e::PtyProgram app({.program = "/usr/bin/head", .args = {"-n", "1"}});
    app.SendKeys("hello\r");
    ASSERT_EQ(app.WaitForExit(), 0);
    EXPECT_EQ(app.RowText(1, 1, 5), "hello");  // the terminal's echo
    EXPECT_EQ(app.RowText(2, 1, 5), "hello");  // head's copy
    e2e::PtyProgram sleeper({.program = "/usr/bin/sleep", .args = {"30"}});
    sleeper.Signal(SIGTERM);
    EXPECT_EQ(sleeper.WaitForExit(), 128 + SIGTERM);
}

}  // namespace
