#include <string>
#include <vector>

#include "screens/screens.h"
#include "screens_cells.h"
#include "test_support.h"

namespace {

using platform::VirtualHost;
using screens_test::Blanks;
using screens_test::ExpectRuns;
using screens_test::Picture;

class FarewellTest : public SystemTest {};

TEST_F(FarewellTest, NamesSlideTogetherThenTheProgramEndsWithStatusZero) {
    TextBackground(1);
    TextColor(14);
    ClrScr();
    GotoXY(30, 13);
    Write("leftover of the options screen");
    MouseShow();

    std::vector<std::vector<std::string>> pictures;
    std::vector<bool> pointerShown;
    host.onDelay = [&](unsigned) {
        pictures.push_back(Picture());
        pointerShown.push_back(platform::Mouse().PointerVisible());
        EXPECT_EQ(WhereX(), 1);
        EXPECT_EQ(WhereY(), 1);
    };
    const int status = RunAsProgram([] { ShowFarewell(); });
    EXPECT_EQ(status, 0);

    std::vector<unsigned> timing(33, 12);
    timing.push_back(1000);
    EXPECT_EQ(host.delays(), timing);
    ASSERT_EQ(pictures.size(), 34u);
    EXPECT_EQ(pointerShown, std::vector<bool>(34, false));

    // Each step: the two words one column closer, nothing left of the step before.
    for (int step = 1; step <= 33; ++step) {
        SCOPED_TRACE(step);
        const auto& p = pictures[static_cast<std::size_t>(step - 1)];
        const int left = step, right = 73 - step;
        std::string row13 = Blanks(80);
        row13.replace(static_cast<std::size_t>(right - 1), 6, "Tindel");
        row13.replace(static_cast<std::size_t>(left - 1), 6, "Orvask");
        EXPECT_EQ(p[12], row13);
        EXPECT_EQ(p[11], Blanks(33) + "ZARNITH BY" + Blanks(37));
        EXPECT_EQ(p[0], "▄" + Blanks(79));
        for (int row : {2, 10, 11, 14, 25}) EXPECT_EQ(p[static_cast<std::size_t>(row - 1)], Blanks(80)) << row;
    }
    EXPECT_EQ(pictures[32], pictures[33]);  // held unchanged for the last second

    // Colours of the last picture: black background everywhere; the wiping blanks of row
    // 13 and the start of row 14 in the white of the title, the rest black on black.
    ExpectRuns({
        {1, 1, "▄", 0, 0},
        {1, 12, Blanks(33), 0, 0},
        {34, 12, "ZARNITH BY", 15, 0},
        {1, 13, Blanks(32), 15, 0},
        {33, 13, "Orvask", 11, 0},
        {39, 13, " ", 15, 0},
        {40, 13, "Tindel", 11, 0},
        {46, 13, Blanks(35), 15, 0},
        {1, 14, Blanks(10), 15, 0},
        {11, 14, Blanks(70), 0, 0},
    });
}

}  // namespace
