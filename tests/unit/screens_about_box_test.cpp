#include <filesystem>
#include <string>
#include <vector>

#include "control/free_space.h"
#include "platform/dos/dos_setup.h"
#include "screens/screens.h"
#include "screens_cells.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using platform::VirtualHost;
using screens_test::Blanks;
using screens_test::ExpectRuns;
using screens_test::Run;

// The box glyphs take several bytes each in UTF-8, so the string constructor that Blanks uses
// cannot repeat them.
std::string Times(const std::string& glyph, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += glyph;
    return s;
}

// A box with its inner rows (blank when empty, their text in innerFg), and its shadow.
void ExpectBox(int left, int top, int width, int height, const std::vector<std::string>& inner = {}, int innerFg = 15) {
    std::vector<Run> runs = {
        {left, top, "╔" + Times("═", width - 2) + "╗", 15, 7},
        {left, top + height - 1, "╚" + Times("═", width - 2) + "╝", 15, 7},
        {left + 2, top + height, Times("█", width), 0, 7},
    };
    for (int row = top + 1; row < top + height - 1; ++row) {
        // Row top + 1 takes inner[0]; rows past the end of the list must be blank, and a box of
        // height 2 has no inner rows.
        const std::size_t i = static_cast<std::size_t>(row - top - 1);
        runs.push_back({left, row, "║", 15, 7});
        runs.push_back({left + 1, row, i < inner.size() ? inner[i] : Blanks(width - 2), innerFg, 7});
        runs.push_back({left + width - 1, row, "║", 15, 7});
    }
    // The side shadow starts one row below the top edge: a box at 25, 12 of 30 by 6 has it in
    // columns 55-56 of rows 13-17, and the bottom shadow in columns 27-56 of row 18.
    for (int row = top + 1; row < top + height; ++row) runs.push_back({left + width, row, "██", 0, 7});
    ExpectRuns(runs);
}

class AboutBoxTest : public TempDriveTest {
protected:
    AboutBoxTest() {
        MapDriveTo('C');
        StartIn();
        TextBackground(1);
        ClrScr();
        State.DriveLetter = 'C';
        State.DriveNumber = 3;
        State.InitialFreeKB = 12345;
        MouseShow();  // as the options panel leaves it
    }
    long FreeKB() const { return static_cast<long>(fs::space(root).available / 1024); }
};

TEST_F(AboutBoxTest, GrowsInFourStagesWithItsPauses) {
    const std::vector<std::string> title = {
        "        Zarnith v1.0        ",
        "      by Orvask Tindel      ",
        Blanks(28),
        "          2000-9-21         ",
    };
    int stage = 0;
    host.onDelay = [&](unsigned) {
        SCOPED_TRACE(testing::Message() << "pause " << stage + 1);
        EXPECT_TRUE(platform::Mouse().PointerVisible());
        // Five pauses meet four stages: the last two, 100 and 1400, both fall to default and must
        // show the finished box with its title.
        switch (stage++) {
            case 0: ExpectBox(33, 14, 12, 2); break;
            case 1: ExpectBox(31, 13, 18, 4); break;
            case 2: ExpectBox(28, 12, 24, 6); break;
            default: ExpectBox(25, 12, 30, 6, title); break;
        }
        EXPECT_EQ(WhereX(), 1);
        EXPECT_EQ(WhereY(), 1);
    };
    ShowAboutBox();
    EXPECT_EQ(host.delays(), (std::vector<unsigned>{90, 90, 90, 100, 1400}));
    // Stage 4 covers all the earlier ones: nothing of them outside columns 25-56, rows 12-18.
    for (int row = 11; row <= 19; ++row)
        for (int c : {24, 57}) EXPECT_EQ(VirtualHost::AttrAt(c, row), 0x17) << c << "," << row;
    for (int c = 24; c <= 57; ++c) EXPECT_EQ(VirtualHost::AttrAt(c, 19), 0x17);
}

TEST_F(AboutBoxTest, FreeSpaceFiguresReplaceTheTitle) {
    const auto [taken, machine] = FigureAgainstStillMachine(
        [&] {
            State.CurrentFreeKB = -1;
            ShowAboutBox();
            return State.CurrentFreeKB;
        },
        [&] { return FreeKB(); });
    EXPECT_EQ(taken, machine);
    const std::string current = std::to_string(State.CurrentFreeKB);
    ExpectBox(25, 12, 30, 6,
              {"    Freespace on drive C:   ", " Initial : 12345" + Blanks(5) + "Kbytes ",
               " Current : " + current + Blanks(10 - static_cast<int>(current.size())) + "Kbytes ", Blanks(28)},
              0);
    EXPECT_TRUE(platform::Mouse().PointerVisible());
}

TEST_F(AboutBoxTest, DriveWithoutFolderShowsZeroAndTenDigitsFitBeforeKbytes) {
    State.DriveLetter = 'D';
    State.DriveNumber = 4;
    State.InitialFreeKB = 2147483647;
    // An old figure, which the call must replace with 0.
    State.CurrentFreeKB = 77;
    ShowAboutBox();
    EXPECT_EQ(State.CurrentFreeKB, 0);
    ExpectRuns({
        {26, 13, "    Freespace on drive D:   ", 0, 7},
        {26, 14, " Initial : 2147483647Kbytes ", 0, 7},
        {26, 15, " Current : 0" + Blanks(9) + "Kbytes ", 0, 7},
    });
}

TEST(FreeSpaceFigureTest, KilobytesCutTowardZeroAndHeldAtTheTop) {
    struct Case {
        std::int64_t bytes;
        Int32 kb;
    };
    for (Case c : {Case{-1, 0}, Case{0, 0}, Case{1023, 0}, Case{1024, 1}, Case{2047, 1},
                   Case{2147483647LL * 1024 + 1023, 2147483647}, Case{std::int64_t{1} << 50, 2147483647}}) {
        EXPECT_EQ(KilobytesFromBytes(c.bytes), c.kb) << c.bytes;
    }
}

}  // namespace
