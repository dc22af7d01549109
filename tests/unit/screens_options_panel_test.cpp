#include <string>
#include <vector>

#include "screens/screens.h"
#include "screens_cells.h"
#include "test_support.h"

namespace {

using platform::VirtualHost;
using screens_test::Blanks;
using screens_test::ExpectRuns;
using screens_test::Run;

class OptionsPanelTest : public SystemTest {
protected:
    OptionsPanelTest() {
        TextBackground(1);
        ClrScr();
        State.BannerRow = 1;
        State.DriveLetter = 'C';
        State.DelaySetting = "ASK";
        // The blank at the end belongs to the value: with one more on each side it gives the seven
        // cells checked at column 24 of row 10.
        State.ModeSetting = "slow ";
        State.DeleteOldMark = "X";
        State.DeleteAskMark = "*";
        State.DeleteAutoMark = " ";
        State.ExecuteMark = "X";
        State.ExecuteAskMark = " ";
        State.ExecuteAutoMark = "*";
    }
};

TEST_F(OptionsPanelTest, EveryItemInItsCellsAndColours) {
    // What the drop-down lists and a pressed button leave behind.
    TextColor(15);
    TextBackground(4);
    for (int row : {10, 12, 13, 23}) {
        GotoXY(10, row);
        Write(std::string(30, '#'));
    }
    GotoXY(50, 23);
    Write(std::string(21, '#'));
    DrawOptionsPanel();

    const std::string rule = "──────────────────────────";
    ExpectRuns({
        {1, 1, "▄", 3, 3},
        // Step 4: the leftovers blanked on blue (the last run in blue on blue).
        {12, 10, Blanks(5), 3, 1},
        {12, 12, Blanks(7), 3, 1},
        {14, 13, Blanks(5), 3, 1},
        // Fields.
        {4, 9, " Drive: ", 0, 7},
        {12, 9, "│ C │", 15, 2},
        {17, 9, "▼", 0, 7},
        {4, 11, " Delay: ", 0, 7},
        {12, 11, "│ ASK │", 15, 2},
        {19, 11, "▼", 0, 7},
        {24, 9, " Mode: ", 0, 7},
        {24, 10, " slow  ", 15, 2},
        // Options box.
        {4, 13, " Options: ", 0, 7},
        {4, 14, "┌" + rule + "┐", 15, 3},
        {4, 15, "│[", 15, 3},
        {6, 15, "X", 14, 3},
        {7, 15, "] Delete .old Files     │", 15, 3},
        {4, 16, "│" + Blanks(26) + "│", 15, 3},
        {4, 17, "│(", 15, 3},
        {6, 17, "*", 14, 3},
        {7, 17, ") Ask                   │", 15, 3},
        {4, 18, "│(", 15, 3},
        {6, 18, " ", 14, 3},
        {7, 18, ") Delete Automatically  │", 15, 3},
        {4, 19, "├" + rule + "┤", 15, 3},
        {4, 20, "│[", 15, 3},
        {6, 20, "X", 14, 3},
        {7, 20, "] Execute compressed    │", 15, 3},
        {4, 21, "│            .exe Files    │", 15, 3},
        {4, 22, "│(", 15, 3},
        {6, 22, " ", 14, 3},
        {7, 22, ") Ask                   │", 15, 3},
        {4, 23, "│(", 15, 3},
        {6, 23, "*", 14, 3},
        {7, 23, ") Execute Automatically │", 15, 3},
        {4, 24, "└" + rule + "┘", 15, 3},
        // Workwindow.
        {48, 9, " Workwindow: ", 0, 7},
        {48, 10, Blanks(28), 0, 3},
        {48, 13, Blanks(28), 0, 3},
        {48, 14, "          INACTIVE          ", 0, 3},
        {48, 19, Blanks(28), 0, 3},
        // START WORKING, raised.
        {48, 22, " ┌─────────────────────", 15, 7},
        {71, 22, "┐ ", 0, 7},
        {48, 23, " │    ", 15, 7},
        {54, 23, "START WORKING", 0, 7},
        {67, 23, Blanks(4), 15, 7},
        {71, 23, "│ ", 0, 7},
        {48, 24, " └", 15, 7},
        {50, 24, "─────────────────────┘ ", 0, 7},
    });
    // Cells no item covers keep what the main screen left; the lists' leftovers outside
    // the blanked runs stay too.
    EXPECT_EQ(VirtualHost::AttrAt(21, 9), 0x17);
    EXPECT_EQ(VirtualHost::CharAt(11, 10), '#');
    EXPECT_EQ(VirtualHost::CharAt(17, 10), '#');
    EXPECT_EQ(VirtualHost::CharAt(32, 23), '#');
    EXPECT_EQ(VirtualHost::AttrAt(32, 23), 0x4F);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
}

// The button covers them at once; the pause before the button shows them.
TEST_F(OptionsPanelTest, ButtonLeftoversBlankedBlueOnBlue) {
    TextColor(15);
    TextBackground(4);
    GotoXY(48, 23);
    Write(std::string(25, '#'));
    // Without the pauses of a first drawing the blanked row could not be seen, as the button is
    // painted over it in the same call.
    State.BannerRow = 20;
    std::vector<std::string> row23;
    std::vector<int> attr;
    host.onDelay = [&](unsigned) {
        row23.push_back(VirtualHost::RowText(23, 48, 72));
        attr.push_back(VirtualHost::AttrAt(60, 23));
    };
    DrawOptionsPanel();
    ASSERT_EQ(row23.size(), 3u);
    // The third pause is the last before the button. The marks cover columns 48-72 and the blanks
    // 50-70, so two marks stay on each side.
    EXPECT_EQ(row23[2], "##" + Blanks(21) + "##");
    EXPECT_EQ(attr[2], 0x11);
}

TEST_F(OptionsPanelTest, ShortDelayValueGivesShorterBox) {
    State.DelaySetting = "NO";
    DrawOptionsPanel();
    // The box ends one column earlier than with ASK, at 17 instead of 18; a blank fills column 18
    // and the arrow stays in 19.
    ExpectRuns({
        {12, 11, "│ NO │", 15, 2},
        {18, 11, " ▼", 0, 7},
    });
}

TEST_F(OptionsPanelTest, FirstDrawingPaintsInThreeStagesAHundredMillisecondsApart) {
    State.BannerRow = 20;
    std::vector<std::vector<bool>> stages;  // fields, workwindow title, INACTIVE, button shown
    host.onDelay = [&](unsigned) {
        stages.push_back({VirtualHost::RowText(9, 5, 10) == "Drive:", VirtualHost::RowText(9, 49, 58) == "Workwindow",
                          VirtualHost::RowText(14, 58, 65) == "INACTIVE",
                          VirtualHost::RowText(23, 54, 66) == "START WORKING"});
    };
    DrawOptionsPanel();
    EXPECT_EQ(host.delays(), (std::vector<unsigned>{100, 100, 100}));
    // Each row is the state at one pause: before anything, after the fields, after the workwindow.
    // The button follows the last pause, so it is false in all three.
    EXPECT_EQ(stages, (std::vector<std::vector<bool>>{
                          {false, false, false, false},
                          {true, false, false, false},
                          {true, true, true, false},
                      }));
}

TEST_F(OptionsPanelTest, PausesByBannerRowAndStartRequested) {
    struct Case {
        Int16 bannerRow;
        Flag start;
        std::vector<unsigned> delays;
    };
    for (Case c : {Case{1, 0, {}}, Case{1, 1, {100}}, Case{20, 1, {100, 100, 100, 100}}}) {
        SCOPED_TRACE(testing::Message() << c.bannerRow << "/" << c.start);
        host.ClearDelays();
        State.BannerRow = c.bannerRow;
        State.StartRequested = c.start;
        bool buttonBeforeLastPause = false;
        host.onDelay = [&](unsigned) { buttonBeforeLastPause = VirtualHost::RowText(23, 54, 66) == "START WORKING"; };
        DrawOptionsPanel();
        EXPECT_EQ(host.delays(), c.delays);
        if (c.start) {
            EXPECT_TRUE(buttonBeforeLastPause);
        }
    }
}

TEST_F(OptionsPanelTest, PointerHiddenWhilePaintingAndShownAfter) {
    // The pointer must end up shown whether it was visible or hidden once on entry.
    for (int hiddenBefore : {0, 1}) {
        MouseShow();
        for (int i = 0; i < hiddenBefore; ++i) MouseHide();
        State.BannerRow = 20;
        host.ClearDelays();
        std::vector<bool> visible;
        host.onDelay = [&](unsigned) { visible.push_back(platform::Mouse().PointerVisible()); };
        DrawOptionsPanel();
        EXPECT_EQ(visible, std::vector<bool>(3, false));
        EXPECT_TRUE(platform::Mouse().PointerVisible());
    }
}

// With a program in the workwindow the panel hands it over and paints itself again after
// each step; only when nothing is left does it show INACTIVE and the button.
TEST_F(OptionsPanelTest, WorkwindowStepsEachOnAFreshPanel) {
    State.WorkwindowActive = 1;
    State.DelaySeconds = 1;  // one countdown step of the workwindow
    State.TargetExe = "C:\\GAMES\\RUN.EXE";
    State.ExeName = "RUN";
    struct Seen {
        bool inactive, button, pointer;
    };
    std::vector<Seen> seen;
    host.onDelay = [&](unsigned) {
        seen.push_back({VirtualHost::RowText(14, 58, 65) == "INACTIVE", VirtualHost::CharAt(54, 23) == 'S',
                        platform::Mouse().PointerVisible()});
    };
    MouseShow();
    DrawOptionsPanel();
    ASSERT_EQ(seen.size(), 4u);  // one second: two steps of two half steps
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.inactive);
        EXPECT_FALSE(s.button);
        EXPECT_FALSE(s.pointer);
    }
    EXPECT_EQ(State.WorkwindowActive, 0);
    // The repaint after the step wiped the path and the countdown's line.
    ExpectRuns({
        {48, 11, Blanks(28), 0, 3},
        {48, 14, "          INACTIVE          ", 0, 3},
        {48, 15, Blanks(28), 0, 3},
    });
    EXPECT_EQ(VirtualHost::RowText(23, 54, 66), "START WORKING");
    EXPECT_TRUE(platform::Mouse().PointerVisible());
}

}  // namespace
