// A real start in a terminal: the options screen as a new user first sees it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

// The start folder is made anew for each test. A test's PtyProgram is a local of its body, so it
// is gone before the destructor removes the folder.
class OptionsPanelE2e : public ::testing::Test {
protected:
    OptionsPanelE2e() {
        dir = FreshTestFolder("e2e-options-panel");
        // These settings decide what the table below expects: "│ ASK │" in the Delay field and "
        // slow  " under Mode.
        e2e::SetUpStartFolder(dir, e2e::Compressor::Placeholder, {.delay = "ASK", .mode = "slow"});
    }
    ~OptionsPanelE2e() override { fs::remove_all(dir); }
    fs::path dir;
};

// A run of glyphs from (column, row) rightwards, all in one colour pair. Where the colour changes
// within a row the run is split: in row 15 the mark at column 6 has foreground 14, the brackets
// around it 15.
struct Expect {
    int column, row;
    std::string text;
    int fg, bg;
};

TEST_F(OptionsPanelE2e, FirstOptionsScreenShowsEveryItemInItsCellsAndColours) {
    e2e::PtyProgram app({.cwd = dir.string()});
    ASSERT_TRUE(app.WaitForText(58, 14, "INACTIVE"));
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    // The cells below are read once, without waiting, so drawing must have ended first.
    ASSERT_TRUE(app.WaitForQuiet());

    const Expect cells[] = {
        {2, 1, "╔════", 14, 3},
        {76, 5, "═══╝ ", 14, 3},
        {1, 3, " ║", 14, 3},
        {4, 6, "- A quick user interface for Harvenko's Lzexe", 15, 1},
        {49, 6, " - by Orvask Tindel -", 10, 1},
        {4, 9, " Drive: ", 0, 7},
        {12, 9, "│ C │", 15, 2},
        {17, 9, "▼", 0, 7},
        {4, 11, " Delay: ", 0, 7},
        {12, 11, "│ ASK │", 15, 2},
        {19, 11, "▼", 0, 7},
        {24, 9, " Mode: ", 0, 7},
        {24, 10, " slow  ", 15, 2},
        {4, 13, " Options: ", 0, 7},
        {4, 14, "┌─", 15, 3},
        {4, 15, "│[", 15, 3},
        {6, 15, " ", 14, 3},
        {7, 15, "] Delete .old Files     │", 15, 3},
        {4, 23, "│(", 15, 3},
        {6, 23, " ", 14, 3},
        {7, 23, ") Execute Automatically │", 15, 3},
        {4, 24, "└", 15, 3},
        {31, 24, "┘", 15, 3},
        {48, 9, " Workwindow: ", 0, 7},
        {48, 14, "          INACTIVE          ", 0, 3},
        {48, 19, "                            ", 0, 3},
        {49, 22, "┌", 15, 7},
        {71, 22, "┐", 0, 7},
        {54, 23, "START WORKING", 0, 7},
        {49, 24, "└", 15, 7},
        {71, 24, "┘", 0, 7},
    };
    for (const Expect& e : cells) {
        SCOPED_TRACE(testing::Message() << "(" << e.column << ", " << e.row << ") " << e.text);
        int column = e.column;
        // i counts bytes and column counts cells: "│ C │" is 9 bytes but fills the five columns 12
        // to 16.
        for (std::size_t i = 0; i < e.text.size(); ++column) {
            std::size_t len = 1;
            while (i + len < e.text.size() && (static_cast<unsigned char>(e.text[i + len]) & 0xC0) == 0x80) ++len;
            const e2e::ScreenCell cell = app.CellAt(column, e.row);
            EXPECT_EQ(cell.glyph, e.text.substr(i, len)) << "column " << column;
            EXPECT_EQ(cell.fg, e.fg) << "column " << column;
            EXPECT_EQ(cell.bg, e.bg) << "column " << column;
            i += len;
        }
    }
    // The title in block letters between the frame's sides.
    const std::string art = app.RowText(3, 4, 77);
    EXPECT_NE(art.find("█"), std::string::npos);

    app.SendKeys(e2e::keys::Esc);
    // An exit that never comes gives an empty optional, which is unequal to 0 and fails here too.
    EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace
