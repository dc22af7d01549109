#include <climits>
#include <cstdint>
#include <string>

#include "input/mouse.h"
#include "platform/console/keyboard.h"
#include "test_support.h"

namespace {

using platform::VirtualHost;

class ConsoleModelTest : public SystemTest {
protected:
    // The window as the console holds it: left, top, right, bottom.
    static std::string WindowNow() {
        const auto& c = platform::Console();
        return std::to_string(c.WindowLeft()) + "," + std::to_string(c.WindowTop()) + "," +
               std::to_string(c.WindowRight()) + "," + std::to_string(c.WindowBottom());
    }
    static std::string CursorNow() { return std::to_string(WhereX()) + "," + std::to_string(WhereY()); }
    static std::string Trimmed(int row) {
        std::string text = VirtualHost::RowText(row);
        return text.erase(text.find_last_not_of(' ') + 1);
    }
};

TEST_F(ConsoleModelTest, InvalidWindowsAndPositionsOutsideTheWindowAreIgnored) {
    Window(50, 10, 73, 18);
    GotoXY(3, 4);
    const int badWindows[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                                 {10, 5, 9, 8},  {10, 5, 20, 4}, {-5, -5, 3, 3}};
    for (const auto& w : badWindows) {
        Window(w[0], w[1], w[2], w[3]);
        EXPECT_EQ(WindowNow(), "50,10,73,18") << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
        EXPECT_EQ(CursorNow(), "3,4");
    }
    const int outside[][2] = {{0, 1}, {1, 0}, {25, 1}, {1, 10}, {-1, -1}, {80, 25}};
    for (const auto& p : outside) {
        GotoXY(p[0], p[1]);
        EXPECT_EQ(CursorNow(), "3,4") << p[0] << "," << p[1];
    }
    GotoXY(24, 9);  // the window's last cell
    EXPECT_EQ(platform::Console().CursorColumn(), 73);
    EXPECT_EQ(platform::Console().CursorRow(), 18);
    Window(1, 1, 1, 1);  // one cell is a window
    EXPECT_EQ(WindowNow(), "1,1,1,1");
}

TEST_F(ConsoleModelTest, ClrScrInAWindowBlanksOnlyTheWindow) {
    for (int row = 1; row <= 24; ++row) {
        GotoXY(1, row);
        Write(std::string(80, 'x'));
    }
    Window(50, 10, 73, 18);
    TextBackground(3);
    GotoXY(5, 5);
    ClrScr();
    EXPECT_EQ(CursorNow(), "1,1");
    EXPECT_EQ(platform::Console().CursorColumn(), 50);
    EXPECT_EQ(platform::Console().CursorRow(), 10);
    for (int row = 9; row <= 19; ++row) {
        const bool in = row >= 10 && row <= 18;
        EXPECT_EQ(VirtualHost::CharAt(49, row), 'x') << row;
        EXPECT_EQ(VirtualHost::CharAt(74, row), 'x') << row;
        EXPECT_EQ(VirtualHost::CharAt(50, row), in ? ' ' : 'x') << row;
        EXPECT_EQ(VirtualHost::CharAt(73, row), in ? ' ' : 'x') << row;
        if (in) {
            EXPECT_EQ(VirtualHost::AttrAt(60, row), 0x37) << row;
        }
    }
}

TEST_F(ConsoleModelTest, NumbersAndCharactersAreWrittenAsThemselves) {
    struct Case {
        void (*write)();
        const char* shown;
    };
    const Case cases[] = {
        {[] { Write(0); }, "0"},
        {[] { Write(-1); }, "-1"},
        {[] { Write(32767); }, "32767"},
        {[] { Write(-32768); }, "-32768"},
        {[] { Write(2147483647L); }, "2147483647"},
        {[] { Write(-2147483647L - 1); }, "-2147483648"},
        {[] { Write(static_cast<std::uint8_t>(200)); }, "200"},  // a byte is a number
        {[] { Write('A'); }, "A"},                               // a character is a character
        {[] { Write('\x8F'); }, "Å"},
    };
    int row = 1;
    for (const auto& c : cases) {
        GotoXY(1, row);
        c.write();
        EXPECT_EQ(Trimmed(row), c.shown) << row;
        EXPECT_EQ(WhereX(), 1 + static_cast<int>(cp437::FromUtf8(c.shown).size())) << row;
        ++row;
    }
}

TEST_F(ConsoleModelTest, WriteInTheLastCellOfTheScreenScrollsAtOnce) {
    GotoXY(1, 1);
    Write("gone");
    GotoXY(1, 2);
    Write("up");
    GotoXY(80, 25);
    Write("z");
    EXPECT_EQ(CursorNow(), "1,25");
    EXPECT_EQ(VirtualHost::CharAt(80, 24), 'z');
    EXPECT_EQ(Trimmed(1), "up");
    EXPECT_EQ(Trimmed(25), "");
}

TEST_F(ConsoleModelTest, WriteEndingInLastColumnOfRow24LeavesCursorOnRow25WithoutScrolling) {
    GotoXY(1, 1);
    Write("top");
    GotoXY(1, 24);
    Write(std::string(80, 'x'));
    EXPECT_EQ(WhereY(), 25);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(VirtualHost::RowText(1, 1, 3), "top");
}

TEST_F(ConsoleModelTest, WriteInLastCellOfWindowScrollsWindowAtOnce) {
    Window(50, 10, 73, 18);
    TextBackground(3);
    ClrScr();
    Write("first");
    GotoXY(24, 9);
    Write("z");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 9);
    EXPECT_EQ(VirtualHost::CharAt(73, 17), 'z');   // moved up with the scroll
    EXPECT_EQ(VirtualHost::CharAt(50, 10), ' ');   // "first" scrolled out of the window
    EXPECT_EQ(VirtualHost::AttrAt(50, 18), 0x37);  // new bottom line blank in TextAttr
    EXPECT_EQ(VirtualHost::CharAt(49, 10), ' ');   // outside the window untouched
}

int pollsAfterTheBreak = 0;

// Ctrl-Break is acted on at the next key read or at the end of the next console write:
// the keyboard buffer is emptied, "^C" and a line end are written, and the program ends
// with 255. A delay or a wait for the mouse in between still takes its time.
TEST_F(ConsoleModelTest, CtrlBreakEndsTheProgramAtTheNextKeyReadOrWrite) {
    struct Case {
        const char* what;
        void (*body)();
        std::uint64_t breakAt;  // after the start of the case
        const char* shown;      // row 5 at the end
        std::uint64_t endsAt;
    };
    const Case cases[] = {
        {"at a key read",
         [] {
             (void)ReadKey();
             Write("never");
         },
         0, "^C", 0},
        {"at the end of a write",
         [] {
             Write("hi");
             Write("never");
         },
         0, "hi^C", 0},
        {"during a delay",
         [] {
             Write("d");
             Delay(1000);
             Write("e");
             Write("never");
         },
         400, "de^C", 1000},
        {"during a wait for the mouse",
         [] {
             Write("m");
             Int16 x = 0, y = 0, buttons = 0;
             for (pollsAfterTheBreak = 0; pollsAfterTheBreak < 1000 && buttons != 1; ++pollsAfterTheBreak)
                 MouseGetState(x, y, buttons);
             Write("!");
             Write("never");
         },
         100, "m!^C", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetConsole();
        const std::uint64_t t0 = host.now();
        host.KeysAt(t0, "typed");  // no blank: in a wait for the mouse, a blank is a click
        host.BreakAt(t0 + c.breakAt);
        host.ClickAt(t0 + 5000, 10, 10);
        GotoXY(1, 5);
        pollsAfterTheBreak = 0;

        EXPECT_EQ(RunAsProgram(c.body), 255);
        EXPECT_EQ(Trimmed(5), c.shown);
        EXPECT_EQ(CursorNow(), "1,6");  // "^C" is followed by a line end
        EXPECT_TRUE(platform::Keyboard().Empty());
        EXPECT_EQ(host.now() - t0, c.endsAt);
        EXPECT_LT(pollsAfterTheBreak, 10) << "the wait slept until the click";
        host.Delay(5000);  // what is left of the script is history
    }
}

TEST_F(ConsoleModelTest, LineReaderEditsEchoesAndKeepsAtMostTheLimit) {
    struct Case {
        const char* what;
        std::string keys;
        std::size_t limit;
        std::string line, shown;
    };
    const Case cases[] = {
        {"ESC clears the line",
         "abc\x1b"
         "xy\r",
         255, "xy", "xy"},
        {"Backspace, also on an empty line", "ab\b\b\bc\r", 255, "c", "c"},
        {"an extended key types nothing",
         std::string("a\0H\0\x0d"
                     "b\r",
                     7),
         255, "ab", "ab"},
        {"a control key types nothing", "a\x01\tb\r", 255, "ab", "ab"},
        {"255 characters at most", std::string(300, 'q') + "\r", 255, std::string(255, 'q'), std::string(255, 'q')},
        {"the caller's limit cuts what is kept", "abcdefghij\r", 4, "abcd", "abcdefghij"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetConsole();
        host.Keys(c.keys);
        EXPECT_EQ(ReadLine(c.limit), c.line);
        std::string shown;
        for (int row = 1; row <= 4; ++row) shown += Trimmed(row);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(CursorNow(), "1," + std::to_string(2 + c.shown.size() / 80)) << "Enter ends the line";
    }
}

TEST_F(ConsoleModelTest, ControlCharacters) {
    GotoXY(1, 3);
    Write("ab\bc");  // BS moves back one column without erasing
    EXPECT_EQ(VirtualHost::RowText(3, 1, 2), "ac");
    GotoXY(1, 4);
    Write("\bq");  // BS at the left edge stays there
    EXPECT_EQ(VirtualHost::CharAt(1, 4), 'q');
    GotoXY(5, 5);
    Write("\nX");  // LF goes down and keeps the column
    EXPECT_EQ(VirtualHost::CharAt(5, 6), 'X');
    Write("\rY");  // CR goes to the first column
    EXPECT_EQ(VirtualHost::CharAt(1, 6), 'Y');
    Write("\a");
    EXPECT_EQ(host.bells(), 1);
    EXPECT_EQ(VirtualHost::CharAt(2, 6), ' ');
}

TEST_F(ConsoleModelTest, TextBackgroundTakesLowThreeBits) {
    TextColor(14);
    TextBackground(15);
    EXPECT_EQ(TextAttr(), 0x7E);
    TextBackground(9);
    EXPECT_EQ(TextAttr(), 0x1E);
}

TEST_F(ConsoleModelTest, DelLineInWindowMovesOnlyWindowCells) {
    for (int row = 1; row <= 25; ++row) {
        GotoXY(1, row);
        Write(std::string(79, static_cast<char>('A' + row % 26)));  // 80 on row 25 would scroll
    }
    Window(10, 5, 20, 8);
    TextBackground(1);
    GotoXY(1, 2);  // screen row 6
    DelLine();
    Window(1, 1, 80, 25);
    EXPECT_EQ(VirtualHost::CharAt(10, 6), 'A' + 7 % 26);  // row 7 moved up
    EXPECT_EQ(VirtualHost::CharAt(9, 6), 'A' + 6 % 26);   // left of the window kept
    EXPECT_EQ(VirtualHost::CharAt(10, 8), ' ');
    EXPECT_EQ(VirtualHost::AttrAt(10, 8), 0x17);
    EXPECT_EQ(VirtualHost::CharAt(10, 9), 'A' + 9 % 26);  // below the window kept
}

TEST_F(ConsoleModelTest, Cp437LiteralsAndRoundTrip) {
    EXPECT_EQ("╔═▼▄█"_cp437, std::string("\xC9\xCD\x1F\xDC\xDB"));
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(static_cast<std::uint8_t>(b))), b) << b;
    }
    EXPECT_EQ(cp437::ToUtf8("\x1F\xDC"), "▼▄");
}

}  // namespace
