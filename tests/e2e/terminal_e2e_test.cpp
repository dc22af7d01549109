// The terminal host as a user meets it: the probe program's frame, keys, mouse and every
// way of ending, read back through the pty harness; and zarnith's own command line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "pty_harness.h"
#include "test_folder.h"

namespace {

using e2e::Button;
using e2e::PtyProgram;
namespace keys = e2e::keys;

// Options that start the probe program rather than zarnith, with the given variables passed in its
// environment.
e2e::Options Probe(std::vector<std::pair<std::string, std::string>> env = {}) {
    e2e::Options o;
    o.program = TERMINAL_PROBE;
    o.env = std::move(env);
    return o;
}

// The codes the probe shows on row 20 after "Keys:".
std::string KeyRow(PtyProgram& app) { return app.RowText(20, 1, 80); }

// One expected cell. Columns and rows count from 1, and colours are numbered in DOS order, not
// ANSI order: 1 is blue, 4 red, 6 brown, 14 yellow.
struct CellCase {
    int column, row;
    const char* glyph;
    int fg, bg;
};

// Uses EXPECT rather than ASSERT, so one run reports every cell that differs. Callers first wait
// for a text on the screen, so that the frame has been drawn before its cells are compared.
void ExpectCells(PtyProgram& app, std::initializer_list<CellCase> cases) {
    for (const CellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.column << "," << c.row);
        e2e::ScreenCell cell = app.CellAt(c.column, c.row);
        EXPECT_EQ(cell.glyph, c.glyph);
        EXPECT_EQ(cell.fg, c.fg);
        EXPECT_EQ(cell.bg, c.bg);
    }
}

TEST(TerminalHost, ShowsTheFrameWithItsGlyphsColoursCursorAndPointer) {
    PtyProgram app(Probe());
    ASSERT_TRUE(app.WaitForText(1, 22, "Mouse 0 0 0"));
    ExpectCells(app, {
                         {1, 1, "P", 1, 6},    // under the pointer: yellow on blue swapped
                         {2, 1, "r", 14, 1},   // yellow on blue
                         {40, 2, " ", 14, 1},  // ClrScr in blue
                         {10, 3, "╔", 3, 0},   // cyan on black
                         {11, 3, "═", 3, 0},
                         {10, 4, "║", 3, 0},
                         {11, 4, "a", 15, 0},  // bright white
                         {10, 5, "╚", 3, 0},
                         {20, 4, "█", 4, 6},  // red on brown
                         {21, 4, "▄", 4, 6},
                         {22, 4, "▀", 4, 6},
                         {23, 4, "░", 4, 6},
                     });
    // After "Mouse 0 0 0    ", once the frame has come in whole.
    EXPECT_TRUE(app.WaitFor([&] { return app.Cursor() == std::make_pair(16, 22); }));
    EXPECT_TRUE(app.AltScreen());
    EXPECT_TRUE(app.MouseReporting());

    // The pointer moves: the old cell is itself again, the new one swapped.
    app.MouseMove(30, 10);
    ASSERT_TRUE(app.WaitForText(1, 22, "Mouse 0 232 72"));
    ExpectCells(app, {{1, 1, "P", 14, 1}, {30, 10, " ", 1, 6}});
}

// The bytes a terminal sends for a key, and the decimal codes the probe should print for it. An
// extended key gives two codes, a 0 and then its scan code.
struct KeyCase {
    std::string_view bytes;
    const char* codes;
};

// The expected row grows with each key, as in "Keys: 0 72" and then "Keys: 0 72 0 80", so a lost,
// doubled or reordered code fails at the key that caused it. Waiting after each key also keeps the
// bytes of two keys from running together into one sequence. The whole list has to fit on the 80
// columns of row 20.
void ExpectKeyCodes(PtyProgram& app, std::initializer_list<KeyCase> cases) {
    std::string expected = "Keys:";
    for (const KeyCase& k : cases) {
        expected += std::string(" ") + k.codes;
        app.SendKeys(k.bytes);
        ASSERT_TRUE(app.WaitForText(1, 20, expected)) << "after " << k.codes << ": " << KeyRow(app);
    }
}

TEST(TerminalHost, XtermKeysArriveAsDosCodes) {
    // The "keys" setting matters here: in the probe's plain run the mouse is polled, and arrow
    // keys move the pointer instead of reaching the key reads.
    PtyProgram app(Probe({{"ZARNITH_PROBE", "keys"}}));
    ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
    ExpectKeyCodes(app, {{keys::Up, "0 72"},
                         {keys::Down, "0 80"},
                         {keys::Left, "0 75"},
                         {keys::Right, "0 77"},
                         {keys::Home, "0 71"},
                         {keys::End, "0 79"},
                         {keys::PgUp, "0 73"},
                         {keys::PgDn, "0 81"},
                         {keys::Ins, "0 82"},
                         {keys::Del, "0 83"},
                         {keys::F1, "0 59"},
                         {keys::F10, "0 68"},
                         {keys::Esc, "27"}});
}

TEST(TerminalHost, PlainKeysAndOtherTerminalsSequences) {
    PtyProgram app(Probe({{"ZARNITH_PROBE", "keys"}}));
    ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
    ExpectKeyCodes(app, {{keys::Enter, "13"},
                         {keys::Backspace, "8"},
                         {keys::Tab, "9"},
                         {"é", "130"},             // its code page 437 byte
                         {"\x1b[[A", "0 59"},      // Linux console F1
                         {"\x1b[11~", "0 59"},     // rxvt F1
                         {"\x1b[7~", "0 71"},      // rxvt Home
                         {"\x1bOA", "0 72"},       // application cursor Up
                         {"\x1b[1;5C", "0 116"},   // Ctrl-Right
                         {"\x1b\x1b[B", "0 160"},  // rxvt Alt-Down
                         {"\x1bx", "0 45"}});      // Alt-X
}

// The first number shows the buttons held, 1 for left and 2 for right; the other two are the pixel
// position. The far corner, cell 80,25, gives 79 * 8 = 632 and 24 * 8 = 192.
TEST(TerminalHost, MouseReportsReachTheDriver) {
    PtyProgram app(Probe());
    ASSERT_TRUE(app.WaitForText(1, 22, "Mouse 0 0 0"));
    app.MousePress(30, 10);
    // WaitForText accepts a longer row, so the blank at the end of the expected text makes sure
    // that the number ends there.
    EXPECT_TRUE(app.WaitForText(1, 22, "Mouse 1 232 72 "));
    app.MouseRelease(30, 10);
    EXPECT_TRUE(app.WaitForText(1, 22, "Mouse 0 232 72 "));
    app.MousePress(80, 25, Button::Right);
    EXPECT_TRUE(app.WaitForText(1, 22, "Mouse 2 632 192"));
    app.MouseRelease(80, 25, Button::Right);
    EXPECT_TRUE(app.WaitForText(1, 22, "Mouse 0 632 192"));
}

// Each arrow moves the pointer by one cell, or 8 pixels. From 0,0 two Downs and two Rights lead to
// 16,16, and the later Up brings the row back to 8.
TEST(TerminalHost, WhileTheMouseIsPolledArrowsMoveThePointerAndSpaceClicks) {
    PtyProgram app(Probe());
    ASSERT_TRUE(app.WaitForText(1, 22, "Mouse 0 0 0"));
    // xterm's arrows, then the application-mode ones of vt100 and the Linux console.
    for (std::string_view key : {keys::Down, keys::Right, keys::Right, std::string_view("\x1bOB")}) app.SendKeys(key);
    ASSERT_TRUE(app.WaitForText(1, 22, "Mouse 0 16 16 "));
    app.SendKeys(" ");
    // The click is checked through the counter on row 23, because the button is up again at the
    // next reading and row 22 may never be seen with it held.
    ASSERT_TRUE(app.WaitForText(1, 23, "Presses: 1"));
    EXPECT_TRUE(app.WaitForText(1, 22, "Mouse 0 16 16 ")) << "let go at the next reading";
    app.SendKeys(keys::Up);
    EXPECT_TRUE(app.WaitForText(1, 22, "Mouse 0 16 8 "));
    EXPECT_EQ(KeyRow(app).substr(0, 6), "Keys: ") << "none of them reached the key reads";
    // The probe prints each key it reads as decimal codes, so a row without digits means that no
    // key got through.
    EXPECT_EQ(KeyRow(app).find_first_of("0123456789"), std::string::npos);
}

TEST(TerminalHost, KeysTypedDuringADelayWaitTheirTurnAndDoNotShortenIt) {
    PtyProgram app(Probe());
    ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
    app.SendKeys("d");
    ASSERT_TRUE(app.WaitForText(1, 21, "Delaying"));
    // The clock starts only once "Delaying" is seen, when a little of the delay has already
    // passed. The lower bound below therefore has to stay under the delay's full length.
    auto start = std::chrono::steady_clock::now();
    app.SendKeys(keys::Home);
    app.SendKeys("x");
    ASSERT_TRUE(app.WaitForText(1, 21, "Done"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    // The d that began the delay is 100, Home is 0 71 and x is 120: the keys come out in the order
    // typed.
    EXPECT_TRUE(app.WaitForText(1, 20, "Keys: 100 0 71 120 "));
}

// Both ways in, the key and the signal, must end the same way. The terminal's state is checked
// after WaitForExit, when the program can no longer change it.
TEST(TerminalHost, CtrlCIsCtrlBreakEndingWithExitCode255) {
    PtyProgram app(Probe());
    ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
    app.SendKeys(keys::CtrlC);
    EXPECT_EQ(app.WaitForExit(), 255);
    EXPECT_TRUE(app.TerminalRestored());

    PtyProgram interrupted(Probe());  // SIGINT from outside is the same Ctrl-Break
    ASSERT_TRUE(interrupted.WaitForText(1, 20, "Keys:"));
    interrupted.Signal(SIGINT);
    EXPECT_EQ(interrupted.WaitForExit(), 255);
    EXPECT_TRUE(interrupted.TerminalRestored());
}

TEST(TerminalHost, StoppedProgramGivesTheTerminalBackAndTakesItAgainOnContinuing) {
    PtyProgram app(Probe());
    ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
    app.Signal(SIGTSTP);
    // The terminal comes back before the program stops itself, and a SIGCONT sent in
    // between comes before the stop and is lost. A shell's `fg` waits for the stop to be
    // reported; so does this test.
    ASSERT_TRUE(app.WaitFor([&] { return app.TerminalRestored() && app.Stopped(); }));
    app.Signal(SIGCONT);
    EXPECT_TRUE(app.WaitFor(
        [&] { return !app.Stopped() && app.AltScreen() && app.MouseReporting() && !app.ModesAsAtStart(); }));
    app.SendKeys("x");
    EXPECT_TRUE(app.WaitForText(1, 20, "Keys: 120 "));
    EXPECT_TRUE(app.WaitForText(1, 1, "Probe"));
    app.SendKeys("q");
    EXPECT_EQ(app.WaitForExit(), 7);
    EXPECT_TRUE(app.TerminalRestored());
}

// One way of ending the probe. A death by signal is expected as 128 plus the signal's number, so
// SIGTERM, which is 15, gives 143.
struct EndingCase {
    const char* name;
    std::string_view key;  // empty: SIGTERM from outside
    int status;
    const char* afterRestore;  // the line that follows the restore, or ""
};

TEST(TerminalHost, EveryEndingGivesTheTerminalBack) {
    const EndingCase cases[] = {
        {"halt", "q", 7, ""},
        {"run-time error with a report", "r", 204, "Runtime error 204 in the probe"},
        {"escaping exception", "f", 70, "zarnith: ProbeStep is not built yet"},
        {"abort", "a", 128 + SIGABRT, ""},
        {"SIGTERM", "", 128 + SIGTERM, ""},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram app(Probe());
        ASSERT_TRUE(app.WaitForText(1, 20, "Keys:"));
        if (c.key.empty())
            app.Signal(SIGTERM);
        else
            app.SendKeys(c.key);
        EXPECT_EQ(app.WaitForExit(), c.status);
        EXPECT_TRUE(app.TerminalRestored()) << "alt " << app.AltScreen() << " mouse " << app.MouseReporting()
                                            << " cursor " << app.CursorVisible() << " modes " << app.ModesAsAtStart();
        const std::string& out = app.Transcript();
        std::size_t restored = out.rfind("\x1b[?1049l");
        ASSERT_NE(restored, std::string::npos);
        if (*c.afterRestore != '\0') {
            std::size_t line = out.find(c.afterRestore);
            ASSERT_NE(line, std::string::npos);
            EXPECT_GT(line, restored);
            // On the main screen, in the terminal's plain colours.
            ASSERT_TRUE(app.WaitForTextAnywhere(c.afterRestore));
            for (int row = 1; row <= 25; ++row) {
                std::size_t at = app.RowText(row).find(c.afterRestore);
                if (at != 0) continue;
                e2e::ScreenCell first = app.CellAt(1, row);
                EXPECT_EQ(first.fg, 7);
                EXPECT_EQ(first.bg, 0);
                EXPECT_FALSE(first.bold);
            }
        }
    }
}

// The program must wait while the terminal is too small, not give up. The x typed under the notice
// has to turn up as code 120 once the screen has grown to 80x25.
TEST(TerminalHost, SmallTerminalShowsANoticeAndGoesOnWhenEnlarged) {
    e2e::Options o = Probe();
    o.columns = 60;
    o.rows = 20;
    PtyProgram app(o);
    ASSERT_TRUE(app.WaitForTextAnywhere("Zarnith needs a terminal of at least 80x25 characters;"));
    EXPECT_TRUE(app.WaitForTextAnywhere("60x20."));
    app.SendKeys("x");  // kept for when the program goes on
    app.Resize(80, 25);
    ASSERT_TRUE(app.WaitForText(1, 1, "Probe"));
    EXPECT_TRUE(app.WaitForText(1, 20, "Keys: 120 "));
    EXPECT_EQ(app.CellAt(10, 3).glyph, "╔");
    // With a timeout of zero this looks at the present screen only, instead of waiting for a text
    // that should be gone.
    EXPECT_FALSE(app.WaitForTextAnywhere("Zarnith needs", std::chrono::milliseconds(0)));
}

// Where the locale cannot show UTF-8, lines go through the terminal's line set (double
// ones as single), blocks as the nearest it offers (xterm's has no solid block).
TEST(TerminalHost, LocaleWithoutUtf8DrawsLinesThroughTheTerminalsLineSet) {
    PtyProgram app(Probe({{"LANG", "C"}}));
    ASSERT_TRUE(app.WaitForText(1, 1, "Probe"));
    ASSERT_TRUE(app.WaitForText(10, 3, "┌──┐"));
    EXPECT_EQ(app.RowText(4, 10, 13), "│ab│");
    EXPECT_EQ(app.RowText(4, 20, 23), "▒▒▒▒");
    EXPECT_TRUE(app.WaitForText(1, 20, "Keys:"));  // text after the lines is text again
}

// Comparing both outputs in full also shows that no escape sequence was sent before the refusal.
TEST(TerminalHost, StandardInputThatIsNotATerminalIsRefusedBeforeDrawing) {
    e2e::PlainRun run = e2e::RunWithoutTerminal(TERMINAL_PROBE, {});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err, "zarnith: standard input is not a terminal\n");
    EXPECT_EQ(run.out, "");
}

TEST(ZarnithCommandLine, HelpAndVersionPrintWithoutTouchingTheScreen) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outStart;
        const char* errStart;  // "" when nothing may reach standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: zarnith", ""},
        {{"--version"}, 0, "zarnith 1.0\n", ""},
        {{"--frobnicate"}, 2, "", "zarnith: unknown argument '--frobnicate'"},
        // The word named is the one at fault, not the option before it.
        {{"--dry-run", "C", "extra"}, 2, "", "zarnith: --dry-run takes at most one drive letter"},
    };
    for (const Case& c : cases) {
        // The last argument names the case in a failure message, so args must not be empty.
        SCOPED_TRACE(c.args.back());
        e2e::PlainRun run = e2e::RunWithoutTerminal(e2e::kZarnithBinary, c.args);
        EXPECT_EQ(run.status, c.status);
        // rfind from position 0 can match only at the start, which makes this a prefix test. An
        // empty outStart matches any output.
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        if (*c.errStart == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err.find(c.errStart), 0u) << run.err;
            // The first line end must also be the last character, so the message is exactly one
            // line.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);  // one line
        }
    }
}

}  // namespace

namespace {

TEST(ZarnithStart, WithoutAConfigFileSaysSoOnItsFirstScreen) {
    const std::filesystem::path dir = FreshTestFolder("e2e-start");
    {
        e2e::Options o;
        o.cwd = dir.string();
        PtyProgram app(o);
        ASSERT_TRUE(app.WaitForText(1, 1, "Config file is missing: zarsetup.cnf"));
        e2e::ScreenCell first = app.CellAt(1, 1);
        EXPECT_EQ(first.fg, 7);  // light grey on black, the start attribute
        EXPECT_EQ(first.bg, 0);
        // No line end after the message.
        EXPECT_TRUE(app.WaitFor([&] { return app.Cursor() == std::make_pair(37, 1); }));
        app.SendKeys(" ");
        EXPECT_TRUE(app.WaitForTextAnywhere("Enter path for lzexe.exe (eg: c:\\pack\\lzexe.exe): "));
        app.SendKeys("abc");
        EXPECT_TRUE(app.WaitForTextAnywhere("lzexe.exe): abc"));
        app.SendKeys(keys::CtrlC);
        EXPECT_TRUE(app.WaitForTextAnywhere("Control-Break was pressed"));  // the exit handler's box
        app.SendKeys(" ");
        EXPECT_EQ(app.WaitForExit(), 130);
        EXPECT_TRUE(app.TerminalRestored());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));  // nothing written where it started
    RemoveTestFolder(dir);
}

}  // namespace
