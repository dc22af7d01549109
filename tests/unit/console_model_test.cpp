#include "test_support.h"

namespace {

using platform::VirtualHost;

class ConsoleModelTest : public SystemTest {};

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
    EXPECT_EQ(VirtualHost::CharAt(73, 17), 'z');       // moved up with the scroll
    EXPECT_EQ(VirtualHost::CharAt(50, 10), ' ');       // "first" scrolled out of the window
    EXPECT_EQ(VirtualHost::AttrAt(50, 18), 0x37);      // new bottom line blank in TextAttr
    EXPECT_EQ(VirtualHost::CharAt(49, 10), ' ');       // outside the window untouched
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
