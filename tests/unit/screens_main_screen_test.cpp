#include <string>
#include <vector>

#include "platform/console/keyboard.h"
#include "screens/screens.h"
#include "screens_cells.h"
#include "test_support.h"

namespace {

using platform::VirtualHost;
using screens_test::Blanks;
using screens_test::ExpectRuns;
using screens_test::Picture;

constexpr int kBannerAttr = 0x3E;  // yellow on cyan
constexpr int kBlueBlank = 0x1E;   // a row that DelLine brought in: blank, yellow on blue

class MainScreenTest : public SystemTest {
protected:
    MainScreenTest() {
        TextBackground(1);
        ClrScr();
    }
    // The banner's five rows standing from top, in its colours.
    static void ExpectBannerAt(int top, const std::vector<std::string>& banner) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(VirtualHost::RowText(top + i), banner[static_cast<std::size_t>(i)]) << "banner line " << i + 1;
            for (int c = 1; c <= 80; ++c)
                ASSERT_EQ(VirtualHost::AttrAt(c, top + i), kBannerAttr) << c << "," << top + i;
        }
    }
    static void ExpectBlankRows(int from, int to, int attr) {
        for (int row = from; row <= to; ++row)
            for (int c = 1; c <= 80; ++c) {
                ASSERT_EQ(VirtualHost::CharAt(c, row), ' ') << c << "," << row;
                ASSERT_EQ(VirtualHost::AttrAt(c, row), attr) << c << "," << row;
            }
    }
};

TEST_F(MainScreenTest, BannerFrameAndTitleArt) {
    State.BannerRow = 1;
    State.StopRequested = 1;
    DrawMainScreen();
    const std::string rule = std::string(" ╔") + [] {
        std::string s;
        for (int i = 0; i < 76; ++i) s += "═";
        return s;
    }() + "╗ ";
    EXPECT_EQ(VirtualHost::RowText(1), rule);
    EXPECT_EQ(VirtualHost::RowText(5, 1, 2), " ╚");
    EXPECT_EQ(VirtualHost::RowText(5, 79, 80), "╝ ");
    int inkCells = 0;
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(VirtualHost::RowText(row, 1, 3), " ║ ");
        EXPECT_EQ(VirtualHost::RowText(row, 78, 80), " ║ ");
        for (int c = 4; c <= 77; ++c) {
            std::uint8_t ch = VirtualHost::CharAt(c, row);
            EXPECT_TRUE(ch == ' ' || ch == 219 || ch == 220 || ch == 223) << "art cell " << c << "," << row;
            inkCells += ch != ' ';
        }
    }
    EXPECT_GT(inkCells, 60);  // the title is there, not a blank band
    EXPECT_EQ(VirtualHost::RowText(5, 3, 78), VirtualHost::RowText(1, 3, 78));
}

TEST_F(MainScreenTest, FirstDrawingRisesInNineteenStepsThenWritesTagLine) {
    State.BannerRow = 20;
    State.StopRequested = 1;
    std::vector<std::vector<std::string>> pictures;
    host.onDelay = [&](unsigned) { pictures.push_back(Picture()); };
    DrawMainScreen();

    EXPECT_EQ(host.delays(), std::vector<unsigned>(19, 12));
    EXPECT_EQ(State.BannerScrollCount, 19);
    ASSERT_EQ(pictures.size(), 19u);

    const std::vector<std::string> banner(pictures.back().begin(), pictures.back().begin() + 5);
    // After the first step: one row up, two blue rows below, nothing on row 6 yet.
    const auto& first = pictures.front();
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(first[18 + i], banner[i]);
    EXPECT_EQ(first[23], Blanks(80));
    EXPECT_EQ(first[24], Blanks(80));
    // After the last step the tag line is still to come.
    EXPECT_EQ(pictures.back()[5], Blanks(80));

    ExpectBannerAt(1, banner);
    ExpectBlankRows(7, 25, kBlueBlank);
    ExpectRuns({
        {1, 6, Blanks(3), 7, 1},  // row 25 of the screen before the rise
        {4, 6, "- A quick user interface for Harvenko's Lzexe", 15, 1},
        {49, 6, " - by Orvask Tindel -", 10, 1},
    });
    EXPECT_EQ(WhereX(), 70);
    EXPECT_EQ(WhereY(), 6);
}

TEST_F(MainScreenTest, LaterDrawingPaintsRowsOneToFiveOverWhatIsThere) {
    // A rise would move this text up, so finding it still on row 25 shows that nothing scrolled.
    GotoXY(1, 25);
    Write("keep me");
    State.BannerRow = 1;
    State.StopRequested = 1;
    DrawMainScreen();
    EXPECT_TRUE(host.delays().empty());
    EXPECT_EQ(VirtualHost::RowText(25, 1, 7), "keep me");
    EXPECT_EQ(VirtualHost::AttrAt(1, 1), kBannerAttr);
    EXPECT_EQ(VirtualHost::RowText(6, 4, 8), "- A q");
}

TEST_F(MainScreenTest, WaitsTwoHundredMillisecondsUnlessAStopWasRequested) {
    struct Case {
        Flag stop;
        std::vector<unsigned> delays;
    };
    for (Case c : {Case{0, {200}}, Case{1, {}}}) {
        SCOPED_TRACE(c.stop);
        TextBackground(1);
        ClrScr();
        host.ClearDelays();
        State.BannerRow = 1;
        State.StopRequested = c.stop;
        bool paintedBeforeWait = false;
        host.onDelay = [&](unsigned) { paintedBeforeWait = VirtualHost::AttrAt(1, 1) == kBannerAttr; };
        DrawMainScreen();
        EXPECT_EQ(host.delays(), c.delays);
        EXPECT_FALSE(paintedBeforeWait);
        EXPECT_EQ(State.StopRequested, 0);
    }
}

TEST_F(MainScreenTest, PointerHiddenWhilePaintingAndLeftHidden) {
    MouseShow();
    State.BannerRow = 1;
    State.StopRequested = 0;
    bool visibleInWait = true;
    host.onDelay = [&](unsigned) { visibleInWait = platform::Mouse().PointerVisible(); };
    DrawMainScreen();
    EXPECT_TRUE(visibleInWait);  // the 200 ms wait comes before the pointer is hidden
    // The mouse driver shows the pointer at 0, so -1 is a single hide that one MouseShow undoes.
    EXPECT_EQ(platform::Mouse().Counter(), -1);
}

TEST_F(MainScreenTest, PausePromptColoursAndHighlightRule) {
    struct Case {
        Flag highlight;
        int attr;
    };
    for (Case c : {Case{1, 0x0F}, Case{0, 0x07}}) {
        SCOPED_TRACE(c.highlight);
        TextBackground(0);
        TextColor(7);
        ClrScr();
        Write("program output");
        State.PromptHighlight = c.highlight;
        host.Keys("x");
        PausePrompt();
        EXPECT_EQ(VirtualHost::RowText(2, 1, 28), "Press Anykey to continue... ");
        EXPECT_EQ(VirtualHost::AttrAt(1, 2), c.attr);
        EXPECT_EQ(VirtualHost::AttrAt(27, 2), c.attr);
        EXPECT_EQ(VirtualHost::RowText(1, 1, 14), "program output");
        EXPECT_EQ(State.PromptHighlight, 0);
        EXPECT_TRUE(platform::Keyboard().Empty());
    }
}

TEST_F(MainScreenTest, PausePromptOnLastRowScrollsAndTakesOnlyFirstCodeOfExtendedKey) {
    GotoXY(1, 24);
    Write("row 24");
    GotoXY(1, 25);
    Write("row 25");
    // The length is given because the zero byte would end a plain C string. An extended key
    // arrives as zero and then a second code, here H, which is 72; the prompt takes the zero and
    // leaves 72 for the next reader.
    host.Keys(std::string("\0H", 2));
    PausePrompt();
    // The prompt starts on a new line; from row 25 that scrolls the screen by one, so both texts
    // stand one row higher.
    EXPECT_EQ(VirtualHost::RowText(23, 1, 6), "row 24");
    EXPECT_EQ(VirtualHost::RowText(24, 1, 6), "row 25");
    EXPECT_EQ(VirtualHost::RowText(25, 1, 27), "Press Anykey to continue...");
    ASSERT_EQ(platform::Keyboard().Size(), 1u);
    EXPECT_EQ(platform::Keyboard().Pop(), 72);
}

}  // namespace
