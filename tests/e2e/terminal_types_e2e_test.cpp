// What each kind of terminal (TERM) gets, as its user sees it: colours, bold for bright,
// reverse video without colours, the alternate screen, the cursor; terminals that cannot
// be drawn on refused with one line; Ctrl-Z and fg; the pointer and cursor of a DOS screen.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

using e2e::PtyProgram;

// A cell of the probe's frame as it must reach the screen.
struct Seen {
    int column, row;
    int fg, bg;
    bool bold, reverse;
};

struct TermCase {
    const char* term;
    const char* colourTerm;
    const char* altScreen;  // the sequence that enters it; nullptr: the terminal has none
    int cursorShape;        // 2 underline where terminfo sets shapes, else the terminal's 1
    Seen pointer;           // (1, 1), "P" yellow on blue under the pointer
    Seen bright;            // (11, 4), "a" white on black
    Seen dark;              // (20, 4), "█" red on brown
};

TEST(TerminalTypes, EachTermGetsColoursBoldOrReverseVideoAsItCanShowThem) {
    const TermCase cases[] = {
        {"xterm-256color",
         nullptr,
         "\x1b[?1049h",
         2,
         {1, 1, 1, 6, false, false},
         {11, 4, 15, 0, false, false},
         {20, 4, 4, 6, false, false}},
        {"screen-256color",
         nullptr,
         "\x1b[?1049h",
         1,
         {1, 1, 1, 6, false, false},
         {11, 4, 15, 0, false, false},
         {20, 4, 4, 6, false, false}},
        {"xterm-256color",
         "truecolor",
         "\x1b[?1049h",
         2,
         {1, 1, 1, 6, false, false},
         {11, 4, 15, 0, false, false},
         {20, 4, 4, 6, false, false}},
        {"xterm",
         nullptr,
         "\x1b[?1049h",
         2,
         {1, 1, 1, 6, false, false},
         {11, 4, 7, 0, true, false},
         {20, 4, 4, 6, false, false}},
        {"linux",
         nullptr,
         nullptr,
         1,
         {1, 1, 1, 6, false, false},
         {11, 4, 7, 0, true, false},
         {20, 4, 4, 6, false, false}},
        // Without colours: light on dark plain, dark on light reversed, the pointer turned round.
        {"xterm-mono",
         nullptr,
         "\x1b[?47h",
         1,
         {1, 1, 7, 0, true, true},
         {11, 4, 7, 0, true, false},
         {20, 4, 7, 0, false, true}},
        {"vt100",
         nullptr,
         nullptr,
         1,
         {1, 1, 7, 0, true, true},
         {11, 4, 7, 0, true, false},
         {20, 4, 7, 0, false, true}},
    };
    for (const TermCase& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.colourTerm ? " COLORTERM=" + std::string(c.colourTerm) : ""));
        e2e::Options o;
        o.program = TERMINAL_PROBE;
        o.env = {{"TERM", c.term}};
        if (c.colourTerm)
            o.env.push_back({"COLORTERM", c.colourTerm});
        else
            o.unset = {"COLORTERM"};
        PtyProgram app(o);
        ASSERT_TRUE(app.WaitForText(1, 22, "Mouse 0 0 0"));
        ASSERT_TRUE(app.WaitForQuiet());
        for (const Seen& want : {c.pointer, c.bright, c.dark}) {
            SCOPED_TRACE(testing::Message() << "cell " << want.column << "," << want.row);
            e2e::ScreenCell cell = app.CellAt(want.column, want.row);
            EXPECT_EQ(cell.fg, want.fg);
            EXPECT_EQ(cell.bg, want.bg);
            EXPECT_EQ(cell.bold, want.bold);
            EXPECT_EQ(cell.reverse, want.reverse);
        }
        const std::string& sent = app.Transcript();
        if (c.altScreen)
            EXPECT_NE(sent.find(c.altScreen), std::string::npos);
        else
            EXPECT_TRUE(sent.find("\x1b[?1049h") == std::string::npos && sent.find("\x1b[?47h") == std::string::npos);
        EXPECT_EQ(app.Cursor(), std::make_pair(16, 22));
        EXPECT_TRUE(app.CursorVisible());  // after "Mouse 0 0 0": white on blue
        EXPECT_EQ(app.CursorShape(), c.cursorShape);
        app.SendKeys("q");
        EXPECT_EQ(app.WaitForExit(), 7);
        EXPECT_TRUE(app.TerminalRestored());
    }
}

TEST(TerminalTypes, TerminalsThatCannotPlaceTheCursorAreRefusedWithOneLine) {
    struct Case {
        const char* term;  // nullptr: TERM unset
        const char* says;
    } cases[] = {
        {"dumb", "zarnith: the terminal type 'dumb' cannot place the cursor"},
        {nullptr, "zarnith: TERM is not set"},
        {"zz-no-such-terminal", "zarnith: the terminal type 'zz-no-such-terminal' is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term ? c.term : "unset");
        e2e::Options o;
        if (c.term)
            o.env = {{"TERM", c.term}};
        else
            o.unset = {"TERM"};
        PtyProgram app(o);
        EXPECT_EQ(app.WaitForExit(), 1);
        const std::string& out = app.Transcript();
        EXPECT_EQ(out.rfind(c.says, 0), 0u) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "something was drawn";
        EXPECT_EQ(out.find('\n'), out.size() - 1) << "more than one line";
    }
}

TEST(TerminalTypes, CtrlZSuspendsWithTheTerminalGivenBackAndFgRedraws) {
    e2e::Options o;
    o.program = TERMINAL_PROBE;
    PtyProgram app(o);
    ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
    app.SendKeys("\x1a");  // Ctrl-Z
    ASSERT_TRUE(app.WaitFor([&] { return app.Stopped() && app.TerminalRestored(); }));
    EXPECT_FALSE(app.AltScreen());
    app.Signal(SIGCONT);  // what fg does, the terminal being the program's already
    EXPECT_TRUE(app.WaitFor([&] { return !app.Stopped() && app.AltScreen() && !app.ModesAsAtStart(); }));
    EXPECT_TRUE(app.WaitForText(1, 1, "Probe"));  // the whole screen drawn again
    EXPECT_TRUE(app.WaitForText(10, 3, "╔══╗"));
    app.SendKeys("x");
    EXPECT_TRUE(app.WaitForText(1, 20, "Keys: 120 "));  // Ctrl-Z never reached the key reads
    app.SendKeys("q");
    EXPECT_EQ(app.WaitForExit(), 7);
    EXPECT_TRUE(app.TerminalRestored());
}

// The first options screen as a user sees it: the pointer is a brown block where the blue
// is blue on blue (it used to vanish there: the end of the tag line's row), and the cursor
// parked on the cyan-on-cyan cell at (1, 1) is out of sight (it used to blink there).
TEST(TerminalTypes, PointerShowsOnBlueOnBlueAndTheParkedCursorIsHidden) {
    fs::path dir = FreshTestFolder("e2e-pointer-cursor");
    e2e::SetUpStartFolder(dir, e2e::Compressor::Placeholder, {.delay = "ASK", .mode = "slow"});
    {
        PtyProgram app({.cwd = dir.string()});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        EXPECT_EQ(app.Cursor(), std::make_pair(1, 1));
        EXPECT_FALSE(app.CursorVisible());

        e2e::ScreenCell before = app.CellAt(75, 6);
        EXPECT_EQ(before.bg, 1);
        app.MouseMove(75, 6);
        ASSERT_TRUE(app.WaitFor([&] { return app.CellAt(75, 6).bg != 1; }));
        e2e::ScreenCell pointer = app.CellAt(75, 6);
        EXPECT_EQ(pointer.bg, 6);
        EXPECT_EQ(app.CellAt(74, 6).bg, 1);
        EXPECT_FALSE(app.CursorVisible());
        app.SendKeys("\x1b");
        EXPECT_TRUE(app.WaitForExit().has_value());
        EXPECT_TRUE(app.TerminalRestored());
    }
    fs::remove_all(dir);
}

// While a batch runs, a terminal with a title shows the program being compressed and how
// many came before it; the title is put back at the end.
TEST(TerminalTypes, TitleFollowsTheBatchAndIsPutBackAtTheEnd) {
    fs::path drive = FreshTestFolder("e2e-title");
    fs::create_directories(drive / "GAMES");
    e2e::SetUpStartFolder(drive, e2e::Compressor::StandIn);
    for (const char* name : {"ROOT.EXE", "GAMES/DOOM.EXE"})
        std::ofstream(drive / name, std::ios::binary) << DosProgram(name);
    {
        PtyProgram app({.cwd = drive.string(), .env = {{"TERM", "tmux-256color"}}});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        EXPECT_EQ(app.Title(), "");
        app.Click(54, 23);
        EXPECT_EQ(app.WaitForExit(), 0);
        const std::string& sent = app.Transcript();
        std::size_t first = sent.find("\x1b]0;Zarnith: C:\\ROOT.EXE (0 done)\x07");
        std::size_t second = sent.find("\x1b]0;Zarnith: C:\\GAMES\\DOOM.EXE (1 done)\x07");
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        EXPECT_EQ(app.Title(), "");
        EXPECT_TRUE(app.TerminalRestored());
    }
    fs::remove_all(drive);
}

// A batch stopped in the Workwindow puts the title back too, and the next batch counts
// from 0 again.
TEST(TerminalTypes, TitleIsPutBackWhenABatchIsStopped) {
    fs::path drive = FreshTestFolder("e2e-title-stop");
    fs::copy_file(FAKE_LZEXE, drive / "PACKER");
    e2e::WriteSettings(drive, {.delay = "ASK", .compressor = "c:\\packer"});
    std::ofstream(drive / "ROOT.EXE", std::ios::binary) << DosProgram("ROOT.EXE");
    {
        PtyProgram app({.cwd = drive.string(), .env = {{"TERM", "tmux-256color"}}});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        app.Click(54, 23);
        ASSERT_TRUE(app.WaitForTextAnywhere("Do you wish to continue"));
        EXPECT_NE(app.Title(), "");
        app.SendKeys(e2e::keys::Down);
        app.SendKeys(e2e::keys::Enter);  // STOP
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        EXPECT_EQ(app.Title(), "");
        app.SendKeys(e2e::keys::Esc);
        EXPECT_EQ(app.WaitForExit(), 0);
        EXPECT_TRUE(app.TerminalRestored());
    }
    fs::remove_all(drive);
}

}  // namespace
