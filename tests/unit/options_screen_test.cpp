// The options screen's event loop on the virtual host: the hit tests, the passes that
// go on after a list or the about box closes, the ways out and the end test.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/main_cycle.h"
#include "input/options_screen.h"
#include "platform/console/keyboard.h"
#include "platform/dos/dos_setup.h"
#include "test_folder.h"
#include "test_support.h"

namespace {

using platform::VirtualHost;

constexpr std::uint64_t kFar = 1'000'000'000;
constexpr char kEsc[] = "\x1b";

class OptionsScreenTest : public SystemTest {
protected:
    OptionsScreenTest() {
        FillHitSets();
        platform::UnmapAllDrives();  // no probe reaches the host
        State.BannerRow = 1;
        State.DriveLetter = 'C';
        State.DriveNumber = 3;
        State.DelaySetting = "NO ";
        State.ModeSetting = "slow ";
        SetMarks("      ");
        // A move far ahead, so that a wait that should have ended shows as a wait, not as
        // an empty script.
        host.MouseAt(kFar, {platform::MouseEvent::Kind::Move, 40, 15, 0});
    }

    // The six marks in panel order: Delete .old, Ask, Delete Automatically, Execute, Ask,
    // Execute Automatically.
    static void SetMarks(std::string_view six) {
        State.DeleteOldMark = six[0];
        State.DeleteAskMark = six[1];
        State.DeleteAutoMark = six[2];
        State.ExecuteMark = six[3];
        State.ExecuteAskMark = six[4];
        State.ExecuteAutoMark = six[5];
    }
    static std::string Marks() {
        return State.DeleteOldMark + State.DeleteAskMark + State.DeleteAutoMark + State.ExecuteMark +
               State.ExecuteAskMark + State.ExecuteAutoMark;
    }

    // Runs the loop; true when it ended the program (the farewell's Halt(0)).
    static bool RunEndsProgram() {
        try {
            RunOptionsScreen();
            return false;
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.code, 0);
            return true;
        }
    }
};

TEST_F(OptionsScreenTest, HitTestsOfOneClick) {
    struct Case {
        int column, row, button;
        const char* mode;   // before; "" keeps "slow "
        const char* marks;  // before
        const char* modeAfter;
        const char* marksAfter;
        Flag started;
        unsigned firstPause;  // 100 a mode or mark hit, 40 the button, 200 the repaint's wait
    };
    const std::vector<Case> cases = {
        // Mode value, columns 25 to 29 of row 10.
        {25, 10, 1, "slow ", "      ", "quick", "      ", 0, 100},
        {29, 10, 1, "quick", "      ", "slow ", "      ", 0, 100},
        {27, 10, 1, "fast ", "      ", "slow ", "      ", 0, 100},
        {24, 10, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {30, 10, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {27, 9, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        // Check boxes: on with Ask chosen, off clears the group.
        {6, 15, 1, "slow ", "      ", "slow ", "X*    ", 0, 100},
        {6, 15, 1, "slow ", "X *X* ", "slow ", "   X* ", 0, 100},
        {6, 20, 1, "slow ", "X*    ", "slow ", "X* X* ", 0, 100},
        {6, 20, 1, "slow ", "   X *", "slow ", "      ", 0, 100},
        {5, 15, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {7, 20, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        // Choices: only while the box is on; an already chosen one still pauses.
        {6, 17, 1, "slow ", "X *   ", "slow ", "X*    ", 0, 100},
        {6, 18, 1, "slow ", "X*    ", "slow ", "X *   ", 0, 100},
        {6, 17, 1, "slow ", "X*    ", "slow ", "X*    ", 0, 100},
        {6, 22, 1, "slow ", "   X *", "slow ", "   X* ", 0, 100},
        {6, 23, 1, "slow ", "   X* ", "slow ", "   X *", 0, 100},
        {6, 23, 1, "slow ", "   X *", "slow ", "   X *", 0, 100},
        {6, 18, 1, "slow ", "   X* ", "slow ", "   X* ", 0, 200},
        {6, 22, 1, "slow ", "X*    ", "slow ", "X*    ", 0, 200},
        // START WORKING: columns 51 to 69 of row 23.
        {51, 23, 1, "slow ", "      ", "slow ", "      ", 1, 40},
        {60, 23, 1, "slow ", "      ", "slow ", "      ", 1, 40},
        {69, 23, 1, "slow ", "      ", "slow ", "      ", 1, 40},
        {49, 23, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {50, 23, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {70, 23, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {71, 23, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {60, 22, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {60, 24, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        // Neither list nor about box: the drive value itself and the banner's column 1.
        {14, 9, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {18, 11, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        {1, 3, 1, "slow ", "      ", "slow ", "      ", 0, 200},
        // Both buttons at once is no event: the next, a left click on START, is taken.
        {6, 15, 3, "slow ", "      ", "slow ", "      ", 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("click " + std::to_string(c.button) + " at (" + std::to_string(c.column) + ", " +
                     std::to_string(c.row) + ") with marks '" + c.marks + "'");
        State.ModeSetting = c.mode;
        SetMarks(c.marks);
        State.EntryCount = 200;  // one pass
        host.ClearDelays();
        host.ClickAt(host.now() + 10, c.column, c.row, c.button);
        if (c.button != 1) host.ClickAt(host.now() + 100, 60, 23);

        EXPECT_FALSE(RunEndsProgram());
        EXPECT_EQ(State.ModeSetting, c.modeAfter);
        EXPECT_EQ(Marks(), c.marksAfter);
        EXPECT_EQ(State.StartRequested, c.started);
        ASSERT_FALSE(host.delays().empty());
        EXPECT_EQ(host.delays().front(), c.firstPause);
        EXPECT_EQ(State.DriveLetter, 'C');
    }
}

// Tab and Shift-Tab in the main wait, from each field and from cells that are in none:
// where the pointer stands when ESC then ends the wait.
TEST_F(OptionsScreenTest, TabAndShiftTabWalkTheFieldsInPanelOrder) {
    struct Cell {
        int column, row;
    };
    // Where each field takes the pointer, in panel order: banner, drive, delay, mode, the
    // six marks, START WORKING.
    const std::vector<Cell> fields = {{2, 1},  {17, 9}, {19, 11}, {25, 10}, {6, 15}, {6, 17},
                                      {6, 18}, {6, 20}, {6, 22},  {6, 23},  {51, 23}};
    struct Case {
        Cell from;
        std::size_t tabTo, shiftTabTo;  // indexes in fields
    };
    std::vector<Case> cases;
    const std::size_t n = fields.size();
    for (std::size_t i = 0; i < n; ++i) cases.push_back({fields[i], (i + 1) % n, (i + n - 1) % n});
    // Other cells of the wide fields count as the field.
    cases.push_back({{80, 5}, 1, n - 1});   // banner
    cases.push_back({{29, 10}, 4, 2});      // mode
    cases.push_back({{69, 23}, 0, n - 2});  // START WORKING
    // No field: Tab to the first, Shift-Tab to the last.
    for (Cell none : {Cell{40, 15}, Cell{1, 3}, Cell{14, 9}, Cell{50, 23}, Cell{7, 15}})
        cases.push_back({none, 0, n - 1});

    for (const Case& c : cases) {
        for (bool shift : {false, true}) {
            const Cell to = fields[shift ? c.shiftTabTo : c.tabTo];
            SCOPED_TRACE(testing::Message()
                         << (shift ? "Shift-Tab" : "Tab") << " from (" << c.from.column << ", " << c.from.row << ")");
            ResetProgram();
            FillHitSets();
            MouseSetPosition(static_cast<Int16>((c.from.column - 1) * 8), static_cast<Int16>((c.from.row - 1) * 8));
            host.Keys(std::string(shift ? std::string("\0\x0f", 2) : "\t") + kEsc);
            EXPECT_TRUE(RunEndsProgram());
            EXPECT_EQ(State.MouseX, (to.column - 1) * 8);
            EXPECT_EQ(State.MouseY, (to.row - 1) * 8);
        }
    }
}

TEST_F(OptionsScreenTest, PressedStartButtonShowsUntilTheRepaint) {
    std::vector<std::string> pressed;
    host.onDelay = [&](unsigned ms) {
        if (ms == 40) {
            for (int row = 22; row <= 24; ++row) pressed.push_back(VirtualHost::RowText(row, 48, 72));
            pressed.push_back(std::to_string(VirtualHost::AttrAt(49, 22)) + " " +
                              std::to_string(VirtualHost::AttrAt(71, 22)));
        }
    };
    host.ClickAt(10, 60, 23);
    EXPECT_FALSE(RunEndsProgram());
    const std::vector<std::string> expected = {" ┌─────────────────────┐ ", " │     START WORKING   │ ",
                                               " └─────────────────────┘ ",
                                               std::to_string(0x70) + " " + std::to_string(0x7F)};
    EXPECT_EQ(pressed, expected);
    // The repaint shows the raised button again, the label back in its place.
    EXPECT_EQ(VirtualHost::RowText(23, 54, 66), "START WORKING");
    EXPECT_EQ(VirtualHost::AttrAt(49, 22), 0x7F);
}

TEST_F(OptionsScreenTest, EscOrTheRightButtonLeaveThroughTheFarewell) {
    struct Case {
        const char* name;
        void (*script)(VirtualHost&);
    };
    const std::vector<Case> cases = {
        {"ESC", [](VirtualHost& h) { h.KeysAt(10, kEsc); }},
        {"other keys are dropped, then ESC",
         [](VirtualHost& h) {
             h.KeysAt(10, "a\r ");
             h.KeysAt(20, kEsc);
         }},
        {"right button on a mark", [](VirtualHost& h) { h.ClickAt(10, 6, 15, 2); }},
        {"right button on START WORKING", [](VirtualHost& h) { h.ClickAt(10, 60, 23, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualHost fresh;  // a fresh clock and screen for each way out
        fresh.MouseAt(kFar, {platform::MouseEvent::Kind::Move, 40, 15, 0});
        State.ScreenKey = 0;
        State.SlideLeftColumn = 0;  // the farewell runs once per program
        c.script(fresh);
        EXPECT_TRUE(RunEndsProgram());
        EXPECT_EQ(Marks(), "      ");
        EXPECT_EQ(State.StartRequested, 0);
        EXPECT_EQ(VirtualHost::RowText(12, 34, 43), "ZARNITH BY");
    }
}

TEST_F(OptionsScreenTest, EntryCount200StillTakesOneEventAndRepaints) {
    State.EntryCount = 200;
    host.ClickAt(10, 6, 15);
    host.ClickAt(20, 6, 20);  // left for whoever reads the mouse next
    EXPECT_FALSE(RunEndsProgram());
    EXPECT_EQ(Marks(), "X*    ");
    EXPECT_EQ(VirtualHost::CharAt(6, 15), 'X') << "repainted before the return";
    EXPECT_EQ(VirtualHost::RowText(6, 4, 5), "- ") << "the main screen too";
}

TEST_F(OptionsScreenTest, PassesGoOnUntilStartWorking) {
    host.ClickAt(10, 6, 15);
    host.ClickAt(500, 6, 18);
    host.ClickAt(1000, 25, 10);
    host.ClickAt(1500, 60, 23);
    host.ClickAt(2000, 6, 20);  // after the return: not taken
    EXPECT_FALSE(RunEndsProgram());
    EXPECT_EQ(Marks(), "X *   ");
    EXPECT_EQ(State.ModeSetting, "quick");
    EXPECT_EQ(State.StartRequested, 1);
}

TEST_F(OptionsScreenTest, AClickThatClosesAListGoesOnThroughTheRemainingTests) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> clicks;  // 1 s apart
        const char* delay;
        const char* mode;
        const char* marks;
        Flag started;
    };
    const std::vector<Case> cases = {
        {"drive list closed on the delay arrow opens the delay list",
         {{17, 9}, {19, 11}, {15, 15}},
         "ASK",
         "slow ",
         "      ",
         0},
        {"drive list closed on the mode value", {{17, 9}, {26, 10}}, "NO ", "quick", "      ", 0},
        {"delay list closed on a mark", {{19, 11}, {6, 20}}, "NO ", "slow ", "   X* ", 0},
        {"both lists, then START WORKING", {{17, 9}, {19, 11}, {55, 23}}, "NO ", "slow ", "      ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State.DelaySetting = "NO ";
        State.ModeSetting = "slow ";
        SetMarks("      ");
        State.EntryCount = 200;  // so that only one pass runs
        std::uint64_t t = host.now();
        for (auto [column, row] : c.clicks) host.ClickAt(t += 1000, column, row);
        EXPECT_FALSE(RunEndsProgram());
        EXPECT_EQ(State.DelaySetting, c.delay);
        EXPECT_EQ(State.ModeSetting, c.mode);
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_EQ(State.StartRequested, c.started);
        EXPECT_EQ(State.DriveLetter, 'C') << "a click beside the letters probes nothing";
        EXPECT_GE(host.now(), t) << "every click was taken in the one pass";
    }
}

TEST_F(OptionsScreenTest, TypedEntriesFollowTheRepaint) {
    // "..." of the delay list; the digit is read after the repaint, so the panel's box is
    // opened over the freshly drawn field.
    State.EntryCount = 200;
    host.ClickAt(10, 19, 11);
    host.ClickAt(1000, 14, 16);
    host.KeysAt(1500, "x3");
    EXPECT_FALSE(RunEndsProgram());
    EXPECT_EQ(State.DelaySetting, " 3 ");
    EXPECT_EQ(State.DelaySeconds, 3);
    EXPECT_EQ(State.DelayKeyEntry, 0);
    EXPECT_EQ(VirtualHost::RowText(11, 12, 18), "│  3  │");
}

TEST_F(OptionsScreenTest, EscTypedWhileAListIsOpenGoesToTheNextKeyRead) {
    // With the typed letter pending, the ESC becomes the drive letter ...
    const std::filesystem::path folder = FreshTestFolder("options-esc");
    platform::MapDrive('C', folder.string());
    State.EntryCount = 200;
    host.ClickAt(10, 17, 9);
    host.KeysAt(300, kEsc);
    host.ClickAt(1000, 14, 17);
    EXPECT_FALSE(RunEndsProgram());
    EXPECT_EQ(State.DriveLetter, '\x1b');
    EXPECT_EQ(State.DriveNumber, 255);
    EXPECT_EQ(State.InitialFreeKB, 0);

    // ... otherwise the next main wait takes it and the program ends.
    State.EntryCount = 0;
    State.DriveLetter = 'C';
    State.DriveNumber = 3;
    std::uint64_t t = host.now();
    host.ClickAt(t + 10, 19, 11);
    host.KeysAt(t + 300, kEsc);
    host.ClickAt(t + 1000, 14, 13);
    EXPECT_TRUE(RunEndsProgram());
    EXPECT_EQ(State.DelaySetting, "YES");
    RemoveTestFolder(folder);
}

TEST_F(OptionsScreenTest, AboutBoxOpensOnAnyBannerColumnButTheFirst) {
    for (auto [column, row] : {std::pair{2, 1}, {40, 3}, {80, 5}}) {
        SCOPED_TRACE(std::to_string(column) + ", " + std::to_string(row));
        State.EntryCount = 200;
        host.ClearDelays();
        const std::uint64_t t = host.now();
        host.ClickAt(t + 10, column, row);
        host.KeysAt(t + 5000, "\r");
        EXPECT_FALSE(RunEndsProgram());
        const std::vector<unsigned> growing = {90, 90, 90, 100, 1400};
        ASSERT_GE(host.delays().size(), 5u);
        EXPECT_EQ(std::vector<unsigned>(host.delays().begin(), host.delays().begin() + 5), growing);
        EXPECT_GE(host.now(), t + 5000) << "the box waited for Enter";
        for (unsigned ms : host.delays()) EXPECT_NE(ms, 200u) << "no main screen wait after the box";
        EXPECT_EQ(State.StopRequested, 0) << "cleared again by the repaint";
    }
}

TEST_F(OptionsScreenTest, AboutBoxClosingGoesOnWithThePointerWhereItIs) {
    struct Case {
        const char* name;
        void (*close)(VirtualHost&, std::uint64_t t);
        const char* marks;
    };
    const std::vector<Case> cases = {
        {"closed by a click on a mark", [](VirtualHost& h, std::uint64_t t) { h.ClickAt(t, 6, 15); }, "X*    "},
        {"closed by Enter with the pointer on a mark",
         [](VirtualHost& h, std::uint64_t t) {
             h.MouseAt(t, {platform::MouseEvent::Kind::Move, 6, 20, 0});
             h.KeysAt(t + 10, "\r");
         },
         "   X* "},
        {"closed by ESC, pointer still on the banner", [](VirtualHost& h, std::uint64_t t) { h.KeysAt(t, kEsc); },
         "      "},
        {"the right button does nothing, then ESC elsewhere",
         [](VirtualHost& h, std::uint64_t t) {
             h.ClickAt(t, 6, 15, 2);
             h.MouseAt(t + 100, {platform::MouseEvent::Kind::Move, 70, 20, 0});
             h.KeysAt(t + 110, kEsc);
         },
         "      "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMarks("      ");
        State.EntryCount = 200;
        const std::uint64_t t = host.now();
        host.ClickAt(t + 10, 40, 2);
        c.close(host, t + 4000);
        EXPECT_FALSE(RunEndsProgram()) << "ESC in the box closes only the box";
        EXPECT_EQ(Marks(), c.marks);
        // The blue block took the box away; the repaint did not cover its middle.
        EXPECT_EQ(VirtualHost::RowText(15, 33, 46), std::string(14, ' '));
        EXPECT_EQ(VirtualHost::AttrAt(40, 15), 0x11);
        EXPECT_EQ(VirtualHost::AttrAt(40, 18), 0x11);
    }
}

// A click counts only while the screen waits for one; the keyboard stands in for the mouse
// in those waits.
TEST_F(OptionsScreenTest, ClicksAndPointerKeysCountOnlyWhereTheScreenWaitsForThem) {
    const std::string left("\0K", 2), right("\0M", 2), down("\0P", 2);
    auto times = [](const std::string& key, int n) {
        std::string keys;
        for (int i = 0; i < n; ++i) keys += key;
        return keys;
    };
    struct Case {
        const char* name;
        Int16 entryCount;  // 200: one pass
        std::function<void(VirtualHost&)> script;
        const char* mode;
        const char* marks;
        Flag started;
    };
    const std::vector<Case> cases = {
        {"a double click on the drive arrow leaves the list open", 200,
         [](VirtualHost& h) {
             h.ClickAt(10, 17, 9);
             h.ClickAt(110, 17, 9);
             h.ClickAt(2000, 26, 10);  // beside the letters: closes it, on to the mode
         },
         "quick", "      ", 0},
        {"a double click on a mark toggles it once", 0,
         [](VirtualHost& h) {
             h.ClickAt(10, 6, 15);
             h.ClickAt(60, 6, 15);
             h.ClickAt(3000, 60, 23);
         },
         "slow ", "X*    ", 1},
        {"a click while the about box grows does not close it", 200,
         [](VirtualHost& h) {
             h.ClickAt(10, 40, 2);
             h.ClickAt(500, 6, 15);
             h.MouseAt(3000, {platform::MouseEvent::Kind::Move, 70, 20, 0});
             h.KeysAt(4000, "\r");  // Enter goes on with the pointer where it is
         },
         "slow ", "      ", 0},
        {"arrows and Space click where the pointer is", 200,
         [&](VirtualHost& h) { h.KeysAt(10, times(left, 34) + " "); }, "slow ", "X*    ", 0},
        {"two Spaces typed at once on a mark toggle it twice", 0,
         [&](VirtualHost& h) {
             h.KeysAt(10, times(left, 34) + "  ");
             h.ClickAt(3000, 60, 23);
         },
         "slow ", "      ", 1},
        {"a Space typed during a pause clicks at the next wait", 0,
         [](VirtualHost& h) {
             h.ClickAt(10, 6, 15);
             h.KeysAt(50, " ");
             h.ClickAt(3000, 60, 23);
         },
         "slow ", "      ", 1},
        {"arrows and Space in an open list", 200,
         [&](VirtualHost& h) {
             h.ClickAt(10, 17, 9);
             h.KeysAt(1000, times(right, 9) + down + " ");
         },
         "quick", "      ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualHost fresh;
        fresh.MouseAt(kFar, {platform::MouseEvent::Kind::Move, 70, 20, 0});
        State.ModeSetting = "slow ";
        SetMarks("      ");
        State.EntryCount = c.entryCount;
        MouseSetPosition(312, 112);
        c.script(fresh);
        EXPECT_FALSE(RunEndsProgram());
        EXPECT_EQ(State.ModeSetting, c.mode);
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_EQ(State.StartRequested, c.started);
        EXPECT_TRUE(platform::Keyboard().Empty()) << "pointer keys never reach the key reads there";
    }
}

TEST_F(OptionsScreenTest, AnOldEscOrEnterDoesNotCloseTheNextAboutBox) {
    host.ClickAt(10, 40, 2);
    host.KeysAt(3000, kEsc);
    host.ClickAt(4000, 40, 2);
    // If the second box closed at once, this right click would reach the main wait.
    host.ClickAt(8000, 70, 20, 2);
    host.ClickAt(9000, 60, 23);  // closes the box and goes on to START WORKING
    EXPECT_FALSE(RunEndsProgram());
    EXPECT_EQ(State.StartRequested, 1);
}

}  // namespace
