// The options screen in a terminal, used as a new user would: every field and list, the
// about box, a drive and a delay chosen, a batch started and stopped in the workwindow,
// and the way out through the farewell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A click counts only while the program polls the mouse, as a user clicks once the
// screen has settled: after a repaint (its longest pause 200 ms), and after a list opens
// (500 ms before it takes clicks).
constexpr auto kRepainted = 300ms;
constexpr auto kListSettles = 700ms;

std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class OptionsScreenE2e : public ::testing::Test {
protected:
    OptionsScreenE2e() {
        base = FreshTestFolder("e2e-options-screen");
        c = base / "c";
        d = base / "d";
        fs::create_directories(c);
        fs::create_directories(d);
        fs::copy_file(FAKE_LZEXE, c / "LZEXE.EXE");
        std::ofstream(c / "zarsetup.cnf") << "c:\\lzexe.exe\r\nNO \r\nquick\r\n";
        std::ofstream(c / "CPROG.EXE") << "MZ on C\n";
        for (const char* name : {"ONE.EXE", "TWO.EXE"}) std::ofstream(d / name) << "MZ " << name << '\n';
        std::ofstream(d / "check.tmp") << "the user's own";
    }
    ~OptionsScreenE2e() override { fs::remove_all(base); }

    fs::path base, c, d;
};

TEST_F(OptionsScreenE2e, ANewUserTriesEveryFieldRunsAndStopsABatchAndLeaves) {
    const fs::path log = base / "log.txt";
    e2e::PtyProgram app({.cwd = c.string(),
                         .env = {{"ZARNITH_DRIVE_D", d.string()}, {"FAKE_LZEXE_LOG", log.string()}}});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());

    // The mode field, there and back.
    app.Click(26, 10);
    ASSERT_TRUE(app.WaitForText(25, 10, "slow "));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    app.Click(29, 10);
    ASSERT_TRUE(app.WaitForText(25, 10, "quick"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));

    // Each group of the Options box: on with Ask, the other choice, off again.
    for (int checkRow : {15, 20}) {
        SCOPED_TRACE(checkRow);
        const int ask = checkRow + 2, automatic = checkRow + 3;
        app.Click(6, checkRow);
        ASSERT_TRUE(app.WaitForText(6, checkRow, "X"));
        ASSERT_TRUE(app.WaitForText(6, ask, "*"));
        ASSERT_TRUE(app.WaitForQuiet(kRepainted));
        app.Click(6, automatic);
        ASSERT_TRUE(app.WaitForText(6, automatic, "*"));
        ASSERT_TRUE(app.WaitForText(6, ask, " "));
        ASSERT_TRUE(app.WaitForQuiet(kRepainted));
        app.Click(6, checkRow);
        ASSERT_TRUE(app.WaitForText(6, checkRow, " "));
        ASSERT_TRUE(app.WaitForText(6, automatic, " "));
        ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    }
    // A choice whose box is off does nothing.
    app.Click(6, 17);
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(app.RowText(17, 6, 6), " ");

    // The about box, closed with Enter: the screen under it comes back blue.
    app.Click(40, 3);
    ASSERT_TRUE(app.WaitForText(26, 13, "    Freespace on drive C:"));
    app.SendKeys(e2e::keys::Enter);
    ASSERT_TRUE(app.WaitFor([&] { return app.RowText(13, 26, 53).find("Freespace") == std::string::npos; }));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(app.CellAt(40, 15).bg, 1);
    EXPECT_EQ(app.CellAt(40, 18).bg, 1);

    // The drive list: D is chosen, and its own check.tmp stays as it was.
    app.Click(17, 9);
    ASSERT_TRUE(app.WaitForText(12, 18, "└───┘"));
    ASSERT_TRUE(app.WaitForQuiet(kListSettles));
    app.Click(14, 14);
    ASSERT_TRUE(app.WaitForText(12, 9, "│ D │"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(ReadWhole(d / "check.tmp"), "the user's own");

    // The delay list: YES, a countdown between files.
    app.Click(19, 11);
    ASSERT_TRUE(app.WaitForText(12, 17, "└─────┘"));
    ASSERT_TRUE(app.WaitForQuiet(kListSettles));
    app.Click(14, 13);
    ASSERT_TRUE(app.WaitForText(12, 11, "│ YES │"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));

    // The batch on D, stopped with ESC in the workwindow's countdown after its first file.
    app.Click(60, 23);
    ASSERT_TRUE(app.WaitForText(53, 15, "Press ESC to Stop"));
    app.SendKeys(e2e::keys::Esc);
    ASSERT_TRUE(app.WaitForText(58, 14, "INACTIVE"));
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    EXPECT_EQ(app.RowText(9, 12, 16), "│ D │") << "the new cycle keeps the chosen drive";
    EXPECT_EQ(app.RowText(11, 12, 18), "│ YES │");

    // One file reached the compressor before the stop; the other was never touched.
    const std::vector<std::string> given = Lines(log);
    ASSERT_EQ(given.size(), 1u) << "the stop came after the first file";
    const std::string other = given[0] == "D:\\ONE.EXE" ? "TWO" : "ONE";
    EXPECT_TRUE(given[0] == "D:\\ONE.EXE" || given[0] == "D:\\TWO.EXE") << given[0];
    EXPECT_EQ(ReadWhole(d / (other + ".EXE")), "MZ " + other + ".EXE\n");
    EXPECT_FALSE(IsPacked(c / "CPROG.EXE"));
    EXPECT_EQ(ReadWhole(d / "check.tmp"), "the user's own");

    // Out through the farewell.
    app.SendKeys(e2e::keys::Esc);
    ASSERT_TRUE(app.WaitForTextAnywhere("ZARNITH BY"));
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.TerminalRestored());
}

TEST_F(OptionsScreenE2e, WaitingOnTheOptionsScreenAndInAnOpenListCostsNoCpu) {
    e2e::PtyProgram app({.cwd = c.string()});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    std::this_thread::sleep_for(1s);
    app.Click(17, 9);
    ASSERT_TRUE(app.WaitForText(12, 18, "└───┘"));
    std::this_thread::sleep_for(1s);
    app.Click(14, 13);  // C again
    ASSERT_TRUE(app.WaitForQuiet());
    app.SendKeys(e2e::keys::Esc);
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // About four seconds went by, most of them waiting for the user.
    EXPECT_LT(app.CpuSeconds(), 0.5);
}

}  // namespace
