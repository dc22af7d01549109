// The options screen sleeps while it waits: a change of the terminal's size reaches it
// through its signal, not through a look at the size now and then.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(IdleScreenE2e, AResizeWhileTheOptionsScreenWaitsIsTakenAtOnce) {
    const fs::path dir = FreshTestFolder("e2e-idle-screen");
    e2e::SetUpStartFolder(dir, e2e::Compressor::Placeholder);
    {
        e2e::PtyProgram app({.cwd = dir.string()});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet(500ms));
        app.Resize(70, 20);
        ASSERT_TRUE(app.WaitForTextAnywhere("Zarnith needs a terminal of at least 80x25 characters;", 2s));
        EXPECT_TRUE(app.WaitForTextAnywhere("70x20.", 2s));
        app.Resize(80, 25);
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING", 2s));
        EXPECT_EQ(app.CellAt(6, 15).glyph, " ");
        ASSERT_TRUE(app.WaitForQuiet(300ms));
        app.Click(6, 15);  // the screen still takes clicks after the notice
        EXPECT_TRUE(app.WaitForText(6, 15, "X"));
        app.SendKeys(e2e::keys::Esc);
        const auto status = app.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(app.TerminalRestored());
    }
    fs::remove_all(dir);
}

}  // namespace
