#include <vector>

#include "test_support.h"

namespace {

using platform::MouseEvent;
using Kind = platform::MouseEvent::Kind;

struct Reading {
    Int16 buttons, column, row;
    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
    return os << "{buttons " << r.buttons << " at (" << r.column << ", " << r.row << ")}";
}

class MouseInterfaceTest : public SystemTest {
protected:
    // Reads once the clock has reached atMs, so that every report due by then is in.
    Reading ReadAt(std::uint64_t atMs) {
        if (atMs > host.now()) Delay(static_cast<unsigned>(atMs - host.now()));
        return Read();
    }
    Reading Read() {
        Int16 x = -1, y = -1, buttons = -1;
        MouseGetState(x, y, buttons);
        EXPECT_EQ(x % 8, 0);
        EXPECT_EQ(y % 8, 0);
        return {buttons, static_cast<Int16>(x / 8 + 1), static_cast<Int16>(y / 8 + 1)};
    }
};

TEST_F(MouseInterfaceTest, ShowHidePairLeavesPointerHiddenWhateverItWas) {
    struct Case { const char* before; int timesHidden; };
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
    const std::vector<Case> cases = {
        {"first reading never counts; a stay clears it", {{10, 5}, {20, 7}, {20, 7}}, {0, 1, 0}},
        {"a reading after column 1 never counts", {{20, 7}, {1, 5}, {20, 7}, {30, 9}}, {0, 1, 0, 1}},
        {"a move within the same column counts", {{1, 5}, {1, 9}, {6, 9}, {6, 2}}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMouseModule();
        const std::uint64_t start = host.now();
        for (std::size_t i = 0; i < c.cells.size(); ++i)
            host.MouseAt(start + 10 * (i + 1), MouseEvent{Kind::Move, c.cells[i].first, c.cells[i].second, 0});
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            Reading r = ReadAt(start + 10 * (i + 1));
            EXPECT_EQ(r.column, c.cells[i].first);
            EXPECT_EQ(r.row, c.cells[i].second);
            EXPECT_EQ(MouseMoved, c.moved[i]) << "reading " << i;
            EXPECT_EQ(MouseLastX, (c.cells[i].first - 1) * 8);
            EXPECT_EQ(MouseLastY, (c.cells[i].second - 1) * 8);
        }
    }
}

TEST_F(MouseInterfaceTest, EveryPressIsSeenByOneReadingHoweverShort) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, MouseEvent>> events;
        std::vector<std::pair<std::uint64_t, Reading>> readings;  // read at a time
    };
    const std::vector<Case> cases = {
        {"press and release in one report",
         {{0, {Kind::Press, 12, 9, 1}}, {0, {Kind::Release, 12, 9, 1}}, {100, {Kind::Move, 14, 9, 0}}},
         {{5, {1, 12, 9}}, {5, {0, 12, 9}}, {100, {0, 14, 9}}}},
        {"right button, released 1 ms later, read late",
         {{0, {Kind::Press, 30, 4, 2}}, {1, {Kind::Release, 30, 4, 2}}, {100, {Kind::Move, 31, 4, 0}}},
         {{5, {2, 30, 4}}, {5, {0, 30, 4}}, {100, {0, 31, 4}}}},
        {"held while moving",
         {{0, {Kind::Press, 5, 5, 1}}, {10, {Kind::Move, 6, 5, 0}}, {20, {Kind::Release, 6, 5, 1}}},
         {{0, {1, 5, 5}}, {10, {1, 6, 5}}, {20, {0, 6, 5}}}},
        {"two clicks in one report",
         {{0, {Kind::Press, 5, 5, 1}}, {0, {Kind::Release, 5, 5, 1}}, {0, {Kind::Press, 7, 5, 2}},
          {0, {Kind::Release, 7, 5, 2}}},
         {{0, {1, 5, 5}}, {0, {2, 7, 5}}, {0, {0, 7, 5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t start = host.now();
        for (const auto& [at, e] : c.events) host.MouseAt(start + at, e);
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_EQ(ReadAt(start + c.readings[i].first), c.readings[i].second) << "reading " << i;
    }
}

TEST_F(MouseInterfaceTest, SetPositionHoldsUntilTheMouseMoves) {
    host.MouseAt(0, MouseEvent{Kind::Move, 70, 20, 0});
    Delay(1);
    MouseSetPosition(312, 112);
    host.MouseAt(100, MouseEvent{Kind::Move, 3, 3, 0});
    EXPECT_EQ(ReadAt(50), (Reading{0, 40, 15}));
    EXPECT_EQ(ReadAt(100), (Reading{0, 3, 3}));
}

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
    regs.AX = 0;
    Intr(0x33, regs);
    EXPECT_FALSE(platform::Mouse().PointerVisible());
    EXPECT_FALSE(host.mouseReporting());
}

}  // namespace
