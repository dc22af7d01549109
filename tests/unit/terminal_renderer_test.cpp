// The terminal renderer: what terminfo gives each kind of terminal, the pointer and cursor
// rules, and sending only what changed.
#include <gtest/gtest.h>

#include "platform/console/cp437.h"
#include "platform/terminal/internal/renderer.h"
#include "platform/terminal/internal/terminal_caps.h"

namespace {

using platform::Cell;
using platform::ScreenBuffer;
using platform::terminal::CellHidesCursor;
using platform::terminal::ColourDepth;
using platform::terminal::ComposeFrame;
using platform::terminal::Frame;
using platform::terminal::FrameWriter;
using platform::terminal::kPointerMark;
using platform::terminal::PointerAttribute;
using platform::terminal::ReadTerminalCaps;
using platform::terminal::TerminalCaps;

// Takes the terminal's name and COLORTERM as arguments, so the results don't depend on the
// terminal the tests run in. It uses EXPECT because ASSERT cannot be used in a function that
// returns a value.
TerminalCaps Caps(const char* term, const char* colourTerm = nullptr) {
    TerminalCaps caps;
    std::string reason;
    EXPECT_TRUE(ReadTerminalCaps(term, colourTerm, caps, reason)) << term << ": " << reason;
    return caps;
}

// The terminfo descriptions of the named terminals must be installed for this test. An empty
// string in the caps means that the terminal lacks the feature, which is how the alternate screen
// and the hiding of the cursor are checked.
TEST(TerminalCaps, EachTerminalGetsWhatItsDescriptionOffers) {
    struct Case {
        const char* term;
        const char* colourTerm;
        ColourDepth depth;
        bool altScreen, deletesLines, erasesInBackground, canHide;
    } cases[] = {
        {"xterm-256color", nullptr, ColourDepth::Sixteen, true, true, true, true},
        {"xterm-256color", "truecolor", ColourDepth::Direct, true, true, true, true},
        {"screen-256color", nullptr, ColourDepth::Sixteen, true, true, false, true},
        {"xterm", nullptr, ColourDepth::Eight, true, true, true, true},
        {"linux", nullptr, ColourDepth::Eight, false, true, true, true},
        {"xterm-mono", nullptr, ColourDepth::None, true, true, false, false},
        {"vt100", nullptr, ColourDepth::None, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        TerminalCaps caps = Caps(c.term, c.colourTerm);
        EXPECT_EQ(caps.depth, c.depth);
        EXPECT_EQ(!caps.enterScreen.empty(), c.altScreen);
        EXPECT_EQ(caps.CanDeleteLines(), c.deletesLines);
        EXPECT_EQ(caps.erasesInBackground, c.erasesInBackground);
        EXPECT_EQ(!caps.hide.empty(), c.canHide);
        // MoveTo takes the column first, but the sequence carries the row first: column 7, row 9
        // becomes 9;7.
        EXPECT_EQ(caps.MoveTo(7, 9), "\x1b[9;7H");  // every one of them is ANSI underneath
    }
    // Padding is terminfo's business, never sent as text.
    EXPECT_EQ(Caps("vt100").MoveTo(1, 1).find('$'), std::string::npos);
    // Direct colour sends the VGA values: brown stays brown.
    EXPECT_EQ(Caps("xterm-256color", "truecolor").background[6], "\x1b[48;2;170;85;0m");
    // VGA and ANSI number the colours with the red and blue bits swapped. VGA 14 is bright 6, and
    // 6 becomes ANSI 3, so the bright foreground is 90 + 3 = 93.
    EXPECT_EQ(Caps("xterm-256color").foreground[14], "\x1b[93m");
    EXPECT_EQ(Caps("xterm").foreground[14], Caps("xterm").foreground[6]);  // bright as bold
}

// The reason is meant to be shown as one line, so it must not contain a line break.
TEST(TerminalCaps, TerminalsThatCannotBeDrawnOnAreRefusedWithAReason) {
    struct Case {
        const char* term;
        const char* says;
    } cases[] = {
        {"dumb", "cannot place the cursor"},
        {"no-such-terminal-zz", "unknown"},
        {"", "TERM is not set"},
    };
    for (const Case& c : cases) {
        TerminalCaps caps;
        std::string reason;
        EXPECT_FALSE(ReadTerminalCaps(c.term, nullptr, caps, reason)) << c.term;
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
}

// The attribute is XORed with 0x77 and keeps only the bits of 0x77, so intensity and blink drop
// out: 0x1E gives 0x69, then 0x61. For this reason 0x08 and 0x00 both end as 0x77.
TEST(TerminalRenderer, PointerIsTheDriversAndThenXorOfTheAttribute) {
    struct Case {
        std::uint8_t attr, shown;
    } cases[] = {
        {0x11, 0x66}, {0x33, 0x44}, {0x00, 0x77}, {0x77, 0x00}, {0x1E, 0x61},
        {0x4F, 0x30}, {0x70, 0x07}, {0x3E, 0x41}, {0xFF, 0x00}, {0x08, 0x77},
    };
    for (const Case& c : cases) EXPECT_EQ(PointerAttribute(c.attr), c.shown) << std::hex << int(c.attr);

    // The frame marks the pointer's cell and keeps its character; the model is untouched.
    ScreenBuffer screen;
    // 0x9E has the blink bit set; the frame drops it and holds 0x1E, with or without the pointer,
    // while the screen keeps 0x9E.
    screen.At(5, 3) = Cell{'x', 0x9E};
    Frame frame = ComposeFrame(screen, true, 5, 3);
    // Screen positions count from 1 and the frame is one row after another from 0, so column 5,
    // row 3 is index 2 * 80 + 4.
    EXPECT_EQ(frame[2 * 80 + 4], (Cell{'x', static_cast<std::uint8_t>(0x1E | kPointerMark)}));
    EXPECT_EQ(screen.At(5, 3), (Cell{'x', 0x9E}));
    EXPECT_EQ(ComposeFrame(screen, false, 5, 3)[2 * 80 + 4], (Cell{'x', 0x1E}));
}

// The PC draws its underline in the cell's foreground colour at the bottom of the cell. It can't
// be seen where both colours are equal, or where the character already fills the bottom: the full
// block 0xDB and the lower half 0xDC hide it, the upper half 0xDF does not. Intensity counts as a
// difference, so 0x19 still shows it.
TEST(TerminalRenderer, CursorIsSeenOnlyWhereThePcsUnderlineWouldBe) {
    struct Case {
        std::uint8_t ch, attr;
        bool hides;
    } cases[] = {
        {' ', 0x11, true},  {' ', 0x33, true},  {'A', 0x77, true},   {' ', 0x1E, false},
        {0xDB, 0x1E, true}, {0xDC, 0x3E, true}, {0xDF, 0x3E, false}, {0xB0, 0x1E, false},
        {' ', 0x19, false}, {'x', 0x07, false}, {' ', 0x00, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellHidesCursor(c.ch, c.attr), c.hides) << std::hex << int(c.ch) << " " << int(c.attr);

    // The writer hides the cursor on such a cell and shows it, as an underline, elsewhere.
    TerminalCaps caps = Caps("xterm-256color");
    FrameWriter writer(true, caps);
    ScreenBuffer screen;
    // This cell hides the cursor for both reasons at once, equal colours and a filled lower half.
    // The cell next to it is left as the buffer made it and shows the cursor again.
    screen.At(1, 1) = Cell{0xDC, 0x33};
    std::string out;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, out);
    EXPECT_NE(out.find(caps.hide), std::string::npos);
    EXPECT_EQ(out.find(caps.underline), std::string::npos);
    out.clear();
    writer.Render(ComposeFrame(screen, false, 1, 1), 2, 1, out);
    EXPECT_NE(out.find(caps.show + caps.underline), std::string::npos);
}

// One writer is used throughout, because it remembers what the terminal shows and each step
// depends on the frame sent before it. A step added in the middle changes what the later ones may
// expect.
TEST(TerminalRenderer, SendsOnlyWhatChanged) {
    TerminalCaps caps = Caps("xterm-256color");
    ScreenBuffer screen;
    // The letters start with B in column 1, as 1 % 26 is 1; A comes in column 26, so ABCDEFG
    // stands in columns 26 to 32. Finding ABC in later output means that the row was sent again.
    for (int c = 1; c <= 80; ++c) screen.At(c, 5) = Cell{static_cast<std::uint8_t>('A' + c % 26), 0x1E};
    FrameWriter writer(true, caps);
    std::string first;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, first);
    EXPECT_NE(first.find("ABCDEFG"), std::string::npos);

    std::string again;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, again);
    EXPECT_EQ(again, "");

    // 0x4A is foreground 10 on background 4, and 0xB2 is the dark shade that must arrive as its
    // UTF-8 character.
    screen.At(40, 12) = Cell{0xB2, 0x4A};
    std::string one;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, one);
    EXPECT_NE(one.find("▓"), std::string::npos);
    EXPECT_NE(one.find(caps.foreground[10] + caps.background[4]), std::string::npos);
    EXPECT_EQ(one.find("ABC"), std::string::npos);

    std::string cursor;
    writer.Render(ComposeFrame(screen, false, 1, 1), 7, 9, cursor);
    // The comparison is for equality, so a mere cursor move may not resend colours or the cursor's
    // shape.
    EXPECT_EQ(cursor, "\x1b[9;7H");

    // One line taken away moves the rest by the terminal's delete line, not by resending.
    screen.GotoXY(1, 1);
    // Deleting row 1 moves the letters from row 5 to row 4 and the shaded cell from row 12 to row
    // 11, so without the terminal's own delete both rows would differ from the last frame.
    screen.DelLine();
    std::string moved;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, moved);
    EXPECT_NE(moved.find(caps.deleteLines[1]), std::string::npos);
    EXPECT_EQ(moved.find("ABC"), std::string::npos);

    // Makes the writer forget what the terminal shows, so the next frame starts with a clear and
    // sends the letters again although the screen has not changed.
    writer.Invalidate();
    std::string whole;
    writer.Render(ComposeFrame(screen, false, 1, 1), 7, 9, whole);
    EXPECT_NE(whole.find(caps.clear), std::string::npos);
    EXPECT_NE(whole.find("ABCDEFG"), std::string::npos);
}

// Without UTF-8, lines go through the terminal's line set (double ones as the single
// ones, all it has), blocks and arrows as the nearest symbol it offers, the rest as ASCII.
TEST(TerminalRenderer, WithoutUtf8LinesGoThroughTheTerminalsLineSet) {
    // The strings include the switches into and out of the line set: ESC ( 0 and ESC ( B, or the
    // bytes 0x0E and 0x0F. In the set l, q, k and x are the two corners, the horizontal and the
    // vertical line. The A is plain text, so the writer has to leave the set for it and enter it
    // again for a symbol. Some literals are split so that the A isn't read as part of the hex
    // escape.
    struct Case {
        const char* term;
        const char* sent;  // for the row ╔═╗│A▼█ in one colour
    } cases[] = {
        {"xterm-256color", "\x1b(0lqkx\x1b(BAv\x1b(0a"},  // no arrow, no solid block: v and the shade
        {"linux",
         "\x0elqkx\x0f"
         "A\x0e.0"},
        {"vt100",
         "\x0elqkx\x0f"
         "Av\x0e"
         "a"},
        {"sun", "+-+|Av#"},  // no line set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        FrameWriter writer(false, Caps(c.term));
        ScreenBuffer screen;
        // Code page 437 has one byte per character, so the byte index plus 1 is the column.
        const std::string row = cp437::FromUtf8("╔═╗│A▼█");
        for (std::size_t i = 0; i < row.size(); ++i)
            screen.At(static_cast<int>(i) + 1, 1) = Cell{static_cast<std::uint8_t>(row[i]), 0x1E};
        std::string out;
        // The cursor is put in row 25, away from the row under test, and one attribute is used for
        // all seven cells so that no colour sequence breaks up the text looked for.
        writer.Render(ComposeFrame(screen, false, 1, 1), 1, 25, out);
        EXPECT_NE(out.find(c.sent), std::string::npos) << out;
    }
}

TEST(TerminalRenderer, NoticeFitsTheSmallTerminal) {
    using platform::terminal::SmallTerminalNotice;
    // One column short is enough for the notice. The text is longer than 79 characters, so it
    // wraps at a blank, which the comparison puts back between the two lines.
    auto wide = SmallTerminalNotice(79, 25);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0] + " " + wide[1],
              "Zarnith needs a terminal of at least 80x25 characters; this one is 79x25. Enlarge it to go on.");
    // Down to a single cell there must still be at least one line, and none may be wider or the
    // list taller than the terminal, so the text has to be cut where it does not fit.
    for (auto [w, h] : {std::pair{20, 10}, std::pair{8, 3}, std::pair{1, 1}}) {
        auto lines = SmallTerminalNotice(w, h);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(h));
        EXPECT_FALSE(lines.empty());
        for (const auto& line : lines) EXPECT_LE(line.size(), static_cast<std::size_t>(w)) << line;
    }
}

}  // namespace
