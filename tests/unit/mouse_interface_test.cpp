/*
 * Exercises the mouse calls against a virtual host whose clock, mouse reports and keystrokes come
 * from a script. A test queues input at chosen times, lets the clock run by polling or delaying,
 * and compares what the next reading gives, in screen cells, with what it expects. The pointer,
 * its show counter and the last position are module-wide and carry over between cases, so the
 * tests that need a known start call ResetMouseModule first. Input has to be queued before the
 * step that runs the clock past its time.
 */
#include <vector>

#include "platform/console/keyboard.h"
#include "test_support.h"

namespace {

using platform::MouseEvent;
using Kind = platform::MouseEvent::Kind;

// Cells count from 1, so the top left corner is (1, 1). In buttons, 1 is the left button, 2 the
// right, and 0 means none is down.
struct Reading {
    Int16 buttons, column, row;
    bool operator==(const Reading&) const = default;
};

// Lets a failed EXPECT_EQ print the buttons and the cell in readable form.
std::ostream& operator<<(std::ostream& os, const Reading& r) {
    return os << "{buttons " << r.buttons << " at (" << r.column << ", " << r.row << ")}";
}

class MouseInterfaceTest : public SystemTest {
protected:
    // Reads once the clock has reached atMs, so that every report due by then is in.
    Reading ReadAt(std::uint64_t atMs) {
        // The guard matters because the subtraction is unsigned: a time already past would wrap
        // round to a huge delay.
        if (atMs > host.now()) Delay(static_cast<unsigned>(atMs - host.now()));
        return Read();
    }
    Reading Read() {
        // The -1 values show up an output that was never set: -1 % 8 is -1, which fails the checks
        // below, and no expected reading has -1 buttons.
        Int16 x = -1, y = -1, buttons = -1;
        // Outside cell mode positions come in steps of 8 from 0, so x 312 and y 112 become column
        // 312 / 8 + 1 = 40 and row 112 / 8 + 1 = 15.
        MouseGetState(x, y, buttons);
        EXPECT_EQ(x % 8, 0);
        EXPECT_EQ(y % 8, 0);
        return {buttons, static_cast<Int16>(x / 8 + 1), static_cast<Int16>(y / 8 + 1)};
    }
};

TEST_F(MouseInterfaceTest, ShowHidePairLeavesPointerHiddenWhateverItWas) {
    struct Case {
        const char* before;
        int timesHidden;
    };
    // Both cases end the same way because showing a visible pointer leaves the counter at 0.
    // Visible goes 0, 0, -1; hidden once goes -1, 0, -1. One more show then brings the pointer
    // back.
    for (Case c : {Case{"visible", 0}, Case{"hidden once", 1}}) {
        SCOPED_TRACE(c.before);
        MouseShow();  // counter 0
        for (int i = 0; i < c.timesHidden; ++i) MouseHide();
        MouseShow();
        MouseHide();
        EXPECT_FALSE(platform::Mouse().PointerVisible());
        EXPECT_EQ(platform::Mouse().Counter(), -1);
        MouseShow();
        EXPECT_TRUE(platform::Mouse().PointerVisible());
    }
    // Shown twice, hidden once: the counter never went above 0, so it is hidden now.
    MouseShow();
    MouseShow();
    MouseHide();
    EXPECT_FALSE(platform::Mouse().PointerVisible());
}

TEST_F(MouseInterfaceTest, MouseMovedFollowsTheLastPositionRule) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cells;  // one reading after each move
        std::vector<Int16> moved;
    };
    // A move counts when the position differs from the last one and the last x was not 0. Column 1
    // is x 0, so a reading there looks like no earlier reading at all. In the third case (1, 9)
    // and (6, 9) both follow column 1 and give 0, while (6, 2) follows x 40 and gives 1 although
    // the column stays the same.
    const std::vector<Case> cases = {
        {"first reading never counts; a stay clears it", {{10, 5}, {20, 7}, {20, 7}}, {0, 1, 0}},
        {"a reading after column 1 never counts", {{20, 7}, {1, 5}, {20, 7}, {30, 9}}, {0, 1, 0, 1}},
        {"a move within the same column counts", {{1, 5}, {1, 9}, {6, 9}, {6, 2}}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the last position; otherwise the first reading of the second and third cases
        // would be compared with the end of the case before.
        ResetMouseModule();
        // The cases share one host whose clock keeps running, so the moves are timed from here:
        // 10, 20 and 30 ms on, and so forth.
        const std::uint64_t start = host.now();
        for (std::size_t i = 0; i < c.cells.size(); ++i)
            host.MouseAt(start + 10 * (i + 1), MouseEvent{Kind::Move, c.cells[i].first, c.cells[i].second, 0});
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            // Delays just up to this move's time, so the later moves, already queued, are still to
            // come. The reading itself updates MouseMoved and the last position, so they are
            // checked after it.
            Reading r = ReadAt(start + 10 * (i + 1));
            EXPECT_EQ(r.column, c.cells[i].first);
            EXPECT_EQ(r.row, c.cells[i].second);
            EXPECT_EQ(MouseMoved, c.moved[i]) << "reading " << i;
            EXPECT_EQ(MouseLastX, (c.cells[i].first - 1) * 8);
            EXPECT_EQ(MouseLastY, (c.cells[i].second - 1) * 8);
        }
    }
}

// What the program is doing when the mouse is used, and what its readings then see.
TEST_F(MouseInterfaceTest, ReadingsSeeTheStateAtTheirMomentAndClicksOnlyWhilePolled) {
    // Scoped, because plain enumerators named Delay and ReadKey would hide the functions of those
    // names that the switch below calls.
    enum class Do { Read, PollForPress, PollForRelease, PollKeys, Delay, ReadKey, RunChild, SetPosition };
    struct Step {
        Do what;
        Reading seen{};         // Read, PollForPress: what the reading gives
        std::uint64_t at = 0;   // PollFor...: when it is seen; PollKeys: until; Delay: ms
        std::string keys = {};  // ReadKey: the codes read
    };
    struct Input {
        std::uint64_t at;
        MouseEvent report;
        std::string keys = {};  // keys instead of a report when not empty
    };
    // Fills the report's place in entries that carry keys; it is never sent, since the loop below
    // looks at keys first.
    const MouseEvent none{Kind::Move, 0, 0, 0};
    auto press = [](int c, int r, int b = 1) { return MouseEvent{Kind::Press, c, r, b}; };
    auto release = [](int c, int r, int b = 1) { return MouseEvent{Kind::Release, c, r, b}; };
    auto move = [](int c, int r) { return MouseEvent{Kind::Move, c, r, 0}; };
    struct Case {
        const char* name;
        std::vector<Input> input;
        std::vector<Step> steps;
    };
    // The explicit length keeps the leading zero byte of an extended key; without it the string
    // would end there and be empty.
    const std::string up("\0H", 2), right("\0M", 2);
    // Polling takes each press in turn even if its release has already come: in the two-click case
    // the readings go from button 1 at (5, 5) straight to button 2 at (7, 5), then to 0. A delay
    // instead leaves just the state at its end: a press at 200 released at 201 reads 0 at time
    // 500, but released at 800 it reads 1. Keys differ from clicks here, as a Space typed during a
    // delay still waits for the next poll.
    const std::vector<Case> cases = {
        {"a click between two polls is taken",
         {{100, press(12, 9)}, {101, release(12, 9)}},
         {{Do::PollForPress, {1, 12, 9}, 100}, {Do::PollForRelease, {0, 12, 9}, 101}}},
        {"press and release in one report: seen by one poll",
         {{100, press(12, 9)}, {100, release(12, 9)}},
         {{Do::PollForPress, {1, 12, 9}, 100}, {Do::Read, {0, 12, 9}}}},
        {"two clicks in one report: one poll each",
         {{100, press(5, 5)}, {100, release(5, 5)}, {100, press(7, 5, 2)}, {100, release(7, 5, 2)}},
         {{Do::PollForPress, {1, 5, 5}, 100}, {Do::Read, {2, 7, 5}}, {Do::Read, {0, 7, 5}}}},
        {"a click inside a delay is gone; the pointer is where the mouse is",
         {{200, press(30, 4)}, {201, release(30, 4)}, {900, press(31, 4)}},
         {{Do::Read, {0, 1, 1}}, {Do::Delay, {}, 500}, {Do::Read, {0, 30, 4}}, {Do::PollForPress, {1, 31, 4}, 900}}},
        {"a button held through a delay is down after it",
         {{200, press(30, 4)}, {800, release(30, 4)}},
         {{Do::Read, {0, 1, 1}}, {Do::Delay, {}, 500}, {Do::Read, {1, 30, 4}}}},
        {"the second click of a double click falls in the pause",
         {{100, press(6, 15)}, {101, release(6, 15)}, {150, press(6, 15)}, {151, release(6, 15)}, {900, press(6, 20)}},
         {{Do::PollForPress, {1, 6, 15}, 100}, {Do::Delay, {}, 100}, {Do::PollForPress, {1, 6, 20}, 900}}},
        {"a click while the keyboard is polled is taken by the next mouse poll",
         {{100, press(12, 9)}, {100, release(12, 9)}},
         {{Do::Read, {0, 1, 1}}, {Do::PollKeys, {}, 100}, {Do::Read, {1, 12, 9}}, {Do::Read, {0, 12, 9}}}},
        {"... but not once a child program has run",
         {{100, press(12, 9)}, {100, release(12, 9)}},
         {{Do::Read, {0, 1, 1}}, {Do::PollKeys, {}, 100}, {Do::RunChild}, {Do::Read, {0, 12, 9}}}},
        {"a click made during a key wait is gone",
         {{100, press(60, 23)}, {101, release(60, 23)}, {300, none, "y"}},
         {{Do::Read, {0, 1, 1}}, {Do::ReadKey, {}, 0, "y"}, {Do::Read, {0, 60, 23}}}},
        {"outside the screen: no move, no press",
         {{100, move(10, 10)}, {200, move(95, 10)}, {200, press(95, 10)}, {300, press(10, 30, 2)}},
         {{Do::Delay, {}, 400}, {Do::Read, {0, 10, 10}}}},
        {"a release outside the screen lets the button go",
         {{100, press(10, 10)}, {200, release(95, 30)}},
         {{Do::PollForPress, {1, 10, 10}, 100}, {Do::Delay, {}, 200}, {Do::Read, {0, 10, 10}}}},
        {"a set position holds until the mouse really moves",
         {{100, press(70, 20)}, {300, release(70, 20)}, {500, move(3, 3)}},
         {{Do::PollForPress, {1, 70, 20}, 100},
          {Do::SetPosition},
          {Do::Delay, {}, 300},
          {Do::Read, {0, 40, 15}},
          {Do::Delay, {}, 100},
          {Do::Read, {0, 3, 3}}}},
        {"Space while polled is a left click at the pointer",
         {{100, none, " "}},
         {{Do::SetPosition}, {Do::PollForPress, {1, 40, 15}, 100}, {Do::Read, {0, 40, 15}}}},
        {"arrows while polled move the pointer one cell",
         {{100, none, up + right + right}, {200, none, " "}},
         {{Do::SetPosition}, {Do::PollForPress, {1, 42, 14}, 200}}},
        {"a second Space behind a click taken waits through the pause, not lost like a click",
         {{100, none, "  "}},
         {{Do::SetPosition},
          {Do::PollForPress, {1, 40, 15}, 100},
          {Do::Delay, {}, 100},
          {Do::Read, {1, 40, 15}},
          {Do::Read, {0, 40, 15}}}},
        {"Space and arrows typed during a delay wait for the next poll",
         {{100, none, right + " "}},
         {{Do::SetPosition}, {Do::Delay, {}, 500}, {Do::Read, {1, 41, 15}}, {Do::Read, {0, 41, 15}}}},
        {"during a key wait they are ordinary keys",
         {{100, none, up + " "}},
         {{Do::SetPosition}, {Do::ReadKey, {}, 0, up + " "}, {Do::Read, {0, 40, 15}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Script times are absolute, so each case needs a clock of its own that starts before its
        // first input.
        platform::VirtualHost fresh;
        ResetMouseModule();
        for (const Input& in : c.input) {
            if (in.keys.empty())
                fresh.MouseAt(in.at, in.report);
            else
                fresh.KeysAt(in.at, in.keys);
        }
        fresh.MouseAt(100000, move(80, 25));  // so that a poll that should have ended ends the script
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.what) {
                case Do::Read: EXPECT_EQ(Read(), step.seen); break;
                case Do::PollForPress:
                case Do::PollForRelease: {
                    Reading r{};
                    // Goes on while no button is down when waiting for a press, and while one is
                    // down when waiting for a release. It reads at least once, and the time limit
                    // stops a wait that never sees its change.
                    do r = Read();
                    while ((r.buttons == 0) == (step.what == Do::PollForPress) && fresh.now() < 100000);
                    EXPECT_EQ(r, step.seen);
                    // The exact time proves that the poll ended on the scripted input and not on
                    // the far move.
                    EXPECT_EQ(fresh.now(), step.at);
                    break;
                }
                // No delay is needed here: polling the keyboard itself moves the virtual clock on,
                // or this loop would not end.
                case Do::PollKeys:
                    while (fresh.now() < step.at) EXPECT_FALSE(KeyPressed());
                    break;
                case Do::Delay: Delay(static_cast<unsigned>(step.at)); break;
                case Do::RunChild:
                    Exec("/bin/true", "", PathOrigin::NamedByUser);
                    EXPECT_EQ(DosError, 0);
                    break;
                // An extended key takes two reads, the zero and then its code, so the loop counts
                // characters: Up and Space need three.
                case Do::ReadKey: {
                    std::string keys;
                    while (keys.size() < step.keys.size()) keys += ReadKey();
                    EXPECT_EQ(keys, step.keys);
                    break;
                }
                case Do::SetPosition: MouseSetPosition(312, 112); break;
            }
        }
        // Arrows and Spaces used as pointer input must not be left behind for a later key read.
        EXPECT_TRUE(platform::Keyboard().Empty());
    }
}

// Where the polling wait has named its fields, Tab and Shift-Tab take the pointer from
// field to field and Enter clicks; everywhere else they are keys like any other.
TEST_F(MouseInterfaceTest, TabShiftTabAndEnterWhereTheWaitHasFields) {
    // Each field is left, top, right, bottom in cells. Tab follows the order of this list and
    // lands on the field's top left cell, so the first field is entered at (2, 1).
    const std::vector<platform::PointerField> fields = {{2, 1, 80, 5}, {17, 9, 17, 9}, {51, 23, 69, 23}};
    const std::string tab = "\t", shiftTab("\0\x0f", 2), enter = "\r";
    struct Case {
        const char* name;
        int column, row;  // the pointer before
        std::string keys;
        Reading seen;  // the first reading after them
    };
    const std::vector<Case> cases = {
        {"Tab from a cell in no field goes to the first", 40, 15, tab, {0, 2, 1}},
        {"Shift-Tab from a cell in no field goes to the last", 40, 15, shiftTab, {0, 51, 23}},
        {"Tab from inside a wide field goes to the next", 60, 3, tab, {0, 17, 9}},
        {"Shift-Tab from inside a wide field goes to the one before", 69, 23, shiftTab, {0, 17, 9}},
        {"Tab from the last goes round to the first", 55, 23, tab, {0, 2, 1}},
        {"Shift-Tab from the first goes round to the last", 2, 1, shiftTab, {0, 51, 23}},
        {"Tab twice", 40, 15, tab + tab, {0, 17, 9}},
        {"Enter is a left click at the pointer", 17, 9, enter, {1, 17, 9}},
        {"Tab then Enter clicks on the field", 17, 9, tab + enter, {1, 51, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualHost fresh;
        ResetMouseModule();
        // The reverse of the conversion in Read: cell (17, 9) is set as x 128, y 64.
        MouseSetPosition(static_cast<Int16>((c.column - 1) * 8), static_cast<Int16>((c.row - 1) * 8));
        fresh.KeysAt(100, c.keys);
        fresh.MouseAt(100000, MouseEvent{Kind::Move, 80, 25, 0});
        MouseSetFields(fields);
        // Stops by the clock and not by a button, since most of these keys move the pointer
        // without clicking. Both keys of a pair are used up by then: Tab twice from (40, 15)
        // passes (2, 1) and ends on (17, 9).
        Reading r{};
        do r = Read();
        while (fresh.now() < 100);
        EXPECT_EQ(r, c.seen);
        EXPECT_TRUE(platform::Keyboard().Empty());
    }

    // Without fields, and once polling has ended (a delay), they stay keys for the next
    // key read, and the pointer stays where it is.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "fields named before a delay" : "no fields named");
        platform::VirtualHost fresh;
        ResetMouseModule();
        MouseSetPosition(312, 112);
        // The reading starts a poll with the fields in force and the delay ends it, all before the
        // keys arrive at 100.
        if (named) {
            MouseSetFields(fields);
            EXPECT_EQ(Read(), (Reading{0, 40, 15}));
            Delay(50);
        }
        fresh.KeysAt(100, tab + shiftTab + enter);
        fresh.MouseAt(100000, MouseEvent{Kind::Move, 80, 25, 0});
        while (fresh.now() < 100) EXPECT_EQ(Read(), (Reading{0, 40, 15}));
        // Four characters, because Shift-Tab counts as two between Tab and Enter.
        std::string keys;
        while (keys.size() < 4) keys += ReadKey();
        EXPECT_EQ(keys, tab + shiftTab + enter);
    }
}

// Uses MouseGetState directly, since Read expects multiples of 8 and row 25 would fail that check.
TEST_F(MouseInterfaceTest, CellModeGivesAndTakesCells) {
    MouseCellMode = 1;
    MouseSetPosition(40, 15);
    EXPECT_EQ(platform::Mouse().PointerColumn(), 40);
    EXPECT_EQ(platform::Mouse().PointerRow(), 15);
    host.MouseAt(10, MouseEvent{Kind::Move, 80, 25, 0});
    Delay(10);
    Int16 x, y, buttons;
    MouseGetState(x, y, buttons);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 25);
}

TEST_F(MouseInterfaceTest, DriverResetHidesPointerAndEndsReporting) {
    MouseShow();
    ASSERT_TRUE(platform::Mouse().PointerVisible());
    Registers regs;
    // Function 0 of interrupt 33h is the mouse driver's reset, called here directly and not
    // through the mouse module.
    regs.AX = 0;
    Intr(0x33, regs);
    EXPECT_FALSE(platform::Mouse().PointerVisible());
    EXPECT_FALSE(host.mouseReporting());
}

}  // namespace
