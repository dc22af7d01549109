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
#include "start_folder.h"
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
        fs::create_directories(d);
        e2e::SetUpStartFolder(c, e2e::Compressor::StandIn);
        std::ofstream(c / "CPROG.EXE") << "MZ on C\n";
        for (const char* name : {"ONE.EXE", "TWO.EXE"}) std::ofstream(d / name) << "MZ " << name << '\n';
        std::ofstream(d / "check.tmp") << "the user's own";
    }
    ~OptionsScreenE2e() override { fs::remove_all(base); }

    fs::path base, c, d;
};

// How the user points and clicks: the mouse, or the keyboard alone (arrows move the
// pointer one cell, Space clicks; the pointer starts each cycle at (40, 15)).
enum class Input { Mouse, Keyboard };

class Pointer {
public:
    Pointer(e2e::PtyProgram& app, Input input) : app_(app), input_(input) {}
    void ClickAt(int column, int row) {
        if (input_ == Input::Mouse) return app_.Click(column, row);
        std::string keys;
        for (; column_ < column; ++column_) keys += e2e::keys::Right;
        for (; column_ > column; --column_) keys += e2e::keys::Left;
        for (; row_ < row; ++row_) keys += e2e::keys::Down;
        for (; row_ > row; --row_) keys += e2e::keys::Up;
        app_.SendKeys(keys + " ");
    }
    void NewCycle() { column_ = 40, row_ = 15; }

private:
    e2e::PtyProgram& app_;
    Input input_;
    int column_ = 40, row_ = 15;
};

class OptionsScreenJourney : public OptionsScreenE2e, public ::testing::WithParamInterface<Input> {};

TEST_P(OptionsScreenJourney, ANewUserTriesEveryFieldRunsAndStopsABatchAndLeaves) {
    const fs::path log = base / "log.txt";
    e2e::PtyProgram app(
        {.cwd = c.string(), .env = {{"ZARNITH_DRIVE_D", d.string()}, {"FAKE_LZEXE_LOG", log.string()}}});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    Pointer pointer(app, GetParam());

    // The mode, there and back; each group of the Options box on with Ask, Automatically,
    // (Execute) Ask again, and off.
    struct Mark {
        int column, row;
        const char* shows;
    };
    struct Step {
        int column, row;     // clicked
        Mark first, second;  // what shows there once the click is taken
    };
    const Step steps[] = {
        {26, 10, {25, 10, "slow "}, {25, 10, "slow "}},
        {29, 10, {25, 10, "quick"}, {25, 10, "quick"}},
        {6, 15, {6, 15, "X"}, {6, 17, "*"}},
        {6, 18, {6, 18, "*"}, {6, 17, " "}},
        {6, 15, {6, 15, " "}, {6, 18, " "}},
        {6, 20, {6, 20, "X"}, {6, 22, "*"}},
        {6, 23, {6, 23, "*"}, {6, 22, " "}},
        {6, 22, {6, 22, "*"}, {6, 23, " "}},
        {6, 20, {6, 20, " "}, {6, 22, " "}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "click at " << step.column << "," << step.row);
        pointer.ClickAt(step.column, step.row);
        ASSERT_TRUE(app.WaitForText(step.first.column, step.first.row, step.first.shows));
        ASSERT_TRUE(app.WaitForText(step.second.column, step.second.row, step.second.shows));
        ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    }
    // A choice whose box is off does nothing.
    pointer.ClickAt(6, 17);
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(app.RowText(17, 6, 6), " ");

    // The about box, closed with Enter: the screen under it comes back blue. Opened again
    // and closed with a click.
    pointer.ClickAt(40, 3);
    ASSERT_TRUE(app.WaitForText(26, 13, "    Freespace on drive C:"));
    app.SendKeys(e2e::keys::Enter);
    ASSERT_TRUE(app.WaitFor([&] { return app.RowText(13, 26, 53).find("Freespace") == std::string::npos; }));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(app.CellAt(40, 15).bg, 1);
    EXPECT_EQ(app.CellAt(40, 18).bg, 1);
    pointer.ClickAt(40, 3);
    ASSERT_TRUE(app.WaitForText(26, 13, "    Freespace on drive C:"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    // Closed by a click on a cell that is no field: a press on the banner that the program
    // reads again before its release arrives is the banner held down, and opens the box anew.
    pointer.ClickAt(40, 7);
    ASSERT_TRUE(app.WaitFor([&] { return app.RowText(13, 26, 53).find("Freespace") == std::string::npos; }));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));

    // The drive list: D is chosen, and its own check.tmp stays as it was.
    pointer.ClickAt(17, 9);
    ASSERT_TRUE(app.WaitForText(12, 18, "└───┘"));
    ASSERT_TRUE(app.WaitForQuiet(kListSettles));
    pointer.ClickAt(14, 14);
    ASSERT_TRUE(app.WaitForText(12, 9, "│ D │"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(ReadWhole(d / "check.tmp"), "the user's own");

    // The delay list: YES; then a delay typed after its "...".
    pointer.ClickAt(19, 11);
    ASSERT_TRUE(app.WaitForText(12, 17, "└─────┘"));
    ASSERT_TRUE(app.WaitForQuiet(kListSettles));
    pointer.ClickAt(14, 13);
    ASSERT_TRUE(app.WaitForText(12, 11, "│ YES │"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    pointer.ClickAt(19, 11);
    ASSERT_TRUE(app.WaitForText(12, 17, "└─────┘"));
    ASSERT_TRUE(app.WaitForQuiet(kListSettles));
    pointer.ClickAt(14, 16);
    ASSERT_TRUE(app.WaitForText(12, 11, "│     │"));
    app.SendKeys("7 2");  // 7 and Space are dropped there: only 1 to 5 count
    ASSERT_TRUE(app.WaitForText(12, 11, "│  2  │"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    EXPECT_EQ(app.RowText(10, 25, 29), "quick");
    EXPECT_EQ(app.RowText(15, 6, 6) + app.RowText(17, 6, 6) + app.RowText(18, 6, 6) + app.RowText(20, 6, 6) +
                  app.RowText(22, 6, 6) + app.RowText(23, 6, 6),
              "      ");

    // The batch on D, stopped with ESC in the workwindow's countdown after its first file:
    // a new cycle on the same settings.
    pointer.ClickAt(60, 23);
    ASSERT_TRUE(app.WaitForText(53, 15, "Press ESC to Stop"));
    app.SendKeys(e2e::keys::Esc);
    ASSERT_TRUE(app.WaitForText(58, 14, "INACTIVE"));
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    pointer.NewCycle();
    EXPECT_EQ(app.RowText(9, 12, 16), "│ D │") << "the new cycle keeps the chosen drive";
    EXPECT_EQ(app.RowText(11, 12, 18), "│  2  │");

    // One file reached the compressor before the stop; the other was never touched.
    const std::vector<std::string> given = Lines(log);
    ASSERT_EQ(given.size(), 1u) << "the stop came after the first file";
    const std::string other = given[0] == "D:\\ONE.EXE" ? "TWO" : "ONE";
    EXPECT_TRUE(given[0] == "D:\\ONE.EXE" || given[0] == "D:\\TWO.EXE") << given[0];
    EXPECT_EQ(ReadWhole(d / (other + ".EXE")), "MZ " + other + ".EXE\n");
    EXPECT_FALSE(IsPacked(c / "CPROG.EXE"));
    EXPECT_EQ(ReadWhole(d / "check.tmp"), "the user's own");

    // Out with ESC, through the farewell.
    app.SendKeys(e2e::keys::Esc);
    ASSERT_TRUE(app.WaitForTextAnywhere("ZARNITH BY"));
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);  // the file compressed is no whole program: a failed compression
    EXPECT_TRUE(app.TerminalRestored());
}

INSTANTIATE_TEST_SUITE_P(ByMouseAndByKeyboard, OptionsScreenJourney, ::testing::Values(Input::Mouse, Input::Keyboard),
                         [](const auto& test) { return test.param == Input::Mouse ? "Mouse" : "Keyboard"; });

// Clicks made while the countdown runs are not kept for the next options screen: neither
// START WORKING (which would compress the same file again), nor the right button (which
// would end the program), nor a mark.
TEST_F(OptionsScreenE2e, ClicksDuringACountdownAreNotReplayedOnTheNextScreen) {
    const fs::path log = base / "log.txt";
    e2e::WriteSettings(c, {.delay = "YES"});
    e2e::PtyProgram app({.cwd = c.string(), .env = {{"FAKE_LZEXE_LOG", log.string()}}});
    for (const char* name : {"A.EXE", "B.EXE"}) std::ofstream(c / name) << "MZ " << name << '\n';
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet(kRepainted));
    app.Click(60, 23);
    ASSERT_TRUE(app.WaitForText(53, 15, "Press ESC to Stop"));
    app.Click(60, 23);
    app.Click(6, 15);
    app.Click(30, 20, e2e::Button::Right);
    app.SendKeys(e2e::keys::Esc);
    ASSERT_TRUE(app.WaitForText(58, 14, "INACTIVE"));
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet(1s));
    EXPECT_FALSE(app.Exited()) << "the right click ended the program";
    EXPECT_EQ(app.RowText(14, 58, 65), "INACTIVE") << "START WORKING was pressed again";
    EXPECT_EQ(Lines(log).size(), 1u) << "a file went to the compressor again";
    EXPECT_EQ(app.RowText(15, 6, 6), " ") << "the mark was toggled";

    app.SendKeys(e2e::keys::Esc);
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);  // the file compressed is no whole program: a failed compression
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
