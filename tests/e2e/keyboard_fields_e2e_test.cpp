// The keyboard as a pointer that goes from field to field: a whole batch set up with Tab,
// Shift-Tab, Enter and the typed entries, the keys counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTab = "\t", kShiftTab = "\x1b[Z", kEnter = "\r";

TEST(KeyboardFieldsE2e, ABatchSetUpWithTabAndEnterInThirtyKeysAtMost) {
    const fs::path base = FreshTestFolder("e2e-keyboard-fields");
    const fs::path c = base / "c", d = base / "d", log = base / "log.txt";
    fs::create_directories(d);
    e2e::SetUpStartFolder(c, e2e::Compressor::StandIn);
    std::ofstream(d / "ONE.EXE") << "MZ one\n";
    {
        e2e::PtyProgram app(
            {.cwd = c.string(), .env = {{"ZARNITH_DRIVE_D", d.string()}, {"FAKE_LZEXE_LOG", log.string()}}});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet(300ms));
        int keys = 0;
        // Keys as a person types them, then what the screen must show once they are taken.
        auto type = [&](std::vector<std::string_view> sequence, int column, int row, std::string_view shows) {
            for (std::string_view key : sequence) {
                app.SendKeys(key);
                ++keys;
            }
            EXPECT_TRUE(app.WaitForText(column, row, shows)) << "after " << keys << " keys:\n" << app.ScreenText();
            EXPECT_TRUE(app.WaitForQuiet(300ms));
        };
        // Drive D by "...": Tab to the drive ▼ (the banner comes first), open; Shift-Tab to
        // "...", Enter, the letter.
        type({kTab, kTab, kEnter}, 12, 18, "└───┘");
        type({kShiftTab, kEnter}, 12, 9, "│   │");
        type({"D"}, 12, 9, "│ D │");
        // Delay 3 by "...": from the cell of "..." (no field) Tab starts at the banner.
        type({kTab, kTab, kTab, kEnter}, 12, 17, "└─────┘");
        type({kShiftTab, kEnter}, 12, 11, "│     │");
        type({"3"}, 12, 11, "│  3  │");
        // Slow mode, Delete .old (Ask comes with it), Execute and its Automatically.
        type({kTab, kTab, kTab, kTab, kEnter}, 25, 10, "slow ");
        type({kTab, kEnter}, 6, 17, "*");
        type({kTab, kTab, kTab, kEnter}, 6, 22, "*");
        type({kTab, kTab, kEnter}, 6, 23, "*");
        EXPECT_EQ(app.RowText(15, 6, 6) + app.RowText(17, 6, 6) + app.RowText(18, 6, 6) + app.RowText(20, 6, 6) +
                      app.RowText(22, 6, 6) + app.RowText(23, 6, 6),
                  "X* X *");
        // START WORKING: the batch walks drive D.
        type({kTab, kEnter}, 2, 1, "Starting LzExe : Compressing ONE.EXE");
        EXPECT_LE(keys, 30);
        RecordProperty("keys", keys);
        EXPECT_TRUE(app.WaitFor([&] { return fs::exists(log); }));
        std::ifstream in(log);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "D:\\ONE.EXE");
    }
    fs::remove_all(base);
}

}  // namespace
