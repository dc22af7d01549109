// The terminal renderer: the DOS colours on an ANSI terminal, the mouse pointer, and
// sending only what changed.
#include <gtest/gtest.h>

#include "platform/terminal/renderer.h"

namespace {

using platform::Cell;
using platform::ScreenBuffer;
using platform::terminal::AttributeParameters;
using platform::terminal::ComposeFrame;
using platform::terminal::Frame;
using platform::terminal::FrameWriter;

TEST(TerminalRenderer, DosAttributesInAnsiColours) {
    struct Case {
        std::uint8_t attr;
        const char* sixteen;
        const char* eight;
    } cases[] = {
        {0x07, "37;40", "37;40"},      // light grey on black
        {0x1E, "93;44", "1;33;44"},    // yellow on blue
        {0x41, "34;41", "34;41"},      // blue on red: BIOS order swaps them
        {0x63, "36;43", "36;43"},      // cyan on brown
        {0x3C, "91;46", "1;31;46"},    // light red on cyan
        {0x2A, "92;42", "1;32;42"},    // light green on green
        {0x0F, "97;40", "1;37;40"},    // white
        {0x08, "90;40", "1;30;40"},    // dark grey
        {0xF4, "31;47", "31;47"},      // blink bit and bright background: low three bits only
        {0x85, "35;40", "35;40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attr));
        EXPECT_EQ(AttributeParameters(c.attr, true), c.sixteen);
        EXPECT_EQ(AttributeParameters(c.attr, false), c.eight);
    }
}

TEST(TerminalRenderer, PointerSwapsColoursInTheFrameOnly) {
    ScreenBuffer screen;
    screen.At(5, 3) = Cell{'x', 0x1E};
    screen.At(6, 3) = Cell{'y', 0x9E};
    Frame shown = ComposeFrame(screen, true, 5, 3);
    EXPECT_EQ(shown[2 * 80 + 4], (Cell{'x', 0x61}));  // yellow on blue as blue on brown
    EXPECT_EQ(screen.At(5, 3), (Cell{'x', 0x1E}));     // the model keeps its colours
    EXPECT_EQ(shown[2 * 80 + 5], (Cell{'y', 0x1E}));   // no blink shown
    EXPECT_EQ(ComposeFrame(screen, false, 5, 3)[2 * 80 + 4], (Cell{'x', 0x1E}));
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
    ScreenBuffer screen;
    FrameWriter writer(true, true);
    std::string first;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, first);
    EXPECT_GE(first.size(), 2000u);  // the whole screen the first time

    std::string again;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, again);
    EXPECT_EQ(again, "");

    screen.At(40, 12) = Cell{0xDB, 0x1E};
    std::string one;
    writer.Render(ComposeFrame(screen, false, 1, 1), 1, 1, one);
    EXPECT_NE(one.find("█"), std::string::npos);
    EXPECT_NE(one.find("93;44"), std::string::npos);
    EXPECT_LT(one.size(), 40u);

    std::string cursor;
    writer.Render(ComposeFrame(screen, false, 1, 1), 7, 9, cursor);
    EXPECT_EQ(cursor, "\x1b[9;7H");

    writer.Invalidate();
    std::string whole;
    writer.Render(ComposeFrame(screen, false, 1, 1), 7, 9, whole);
    EXPECT_GE(whole.size(), 2000u);
}

TEST(TerminalRenderer, NoticeFitsTheSmallTerminal) {
    using platform::terminal::SmallTerminalNotice;
    auto wide = SmallTerminalNotice(79, 25);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0] + " " + wide[1],
              "Zarnith needs a terminal of at least 80x25 characters; this one is 79x25. Enlarge it to go on.");
    for (auto [w, h] : {std::pair{20, 10}, std::pair{8, 3}, std::pair{1, 1}}) {
        auto lines = SmallTerminalNotice(w, h);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(h));
        EXPECT_FALSE(lines.empty());
        for (const auto& line : lines) EXPECT_LE(line.size(), static_cast<std::size_t>(w)) << line;
    }
}

}  // namespace
