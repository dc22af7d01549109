// The end of the program in a terminal: Ctrl-C on the options screen gives the error
// box, a key ends the program with status 130 (as Ctrl-C ends a Linux program), the terminal comes back as it was and
// the error stays readable as one line after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(ExitE2e, CtrlCShowsTheErrorBoxAndEndsWithStatus130) {
    const fs::path dir = FreshTestFolder("e2e-exit");
    e2e::SetUpStartFolder(dir, e2e::Compressor::Placeholder, {.delay = "ASK", .mode = "slow"});
    {
        e2e::PtyProgram app({.cwd = dir.string()});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());

        app.SendKeys(e2e::keys::CtrlC);
        ASSERT_TRUE(app.WaitForText(28, 12, "Control-Break was pressed"));
        EXPECT_TRUE(app.WaitForText(35, 11, "Error(255):"));
        EXPECT_EQ(app.CellAt(18, 10).glyph, "╔");
        EXPECT_EQ(app.CellAt(40, 11).bg, 4);
        EXPECT_EQ(app.CellAt(40, 11).fg, 15);
        EXPECT_EQ(app.CellAt(1, 1).bg, 0) << "the screen around the box is cleared";
        ASSERT_TRUE(app.WaitForQuiet());
        EXPECT_FALSE(app.Exited()) << "the box waits for a key";

        app.SendKeys("k");
        EXPECT_EQ(app.WaitForExit(), 130);
        EXPECT_TRUE(app.TerminalRestored());
        EXPECT_TRUE(app.WaitForTextAnywhere("zarnith: Error(255): Control-Break was pressed"));
    }
    fs::remove_all(dir);
}

}  // namespace
