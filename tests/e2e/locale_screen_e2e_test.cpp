// Zarnith in a locale that cannot show UTF-8 (LANG unset, as su - leaves it): its lines
// still come as lines, through the terminal's line set, and it says at the end what the
// locale cost the drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(LocaleScreenE2e, WithoutUtf8TheOptionsScreensLinesComeThroughTheLineSet) {
    const fs::path dir = FreshTestFolder("e2e-locale-screen");
    e2e::SetUpStartFolder(dir, e2e::Compressor::Placeholder);
    {
        e2e::PtyProgram app({.cwd = dir.string(), .unset = {"LANG"}});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet(300ms));
        // The drive field's single lines, the banner's double ones as single, and the ▼
        // (which xterm's line set lacks) as its ASCII stand-in.
        EXPECT_EQ(app.RowText(9, 12, 16), "│ C │");
        EXPECT_EQ(app.CellAt(17, 9).glyph, "v");
        const std::string screen = app.ScreenText();
        EXPECT_EQ(screen.find('+'), std::string::npos) << screen;
        EXPECT_NE(screen.find("─"), std::string::npos) << screen;
        EXPECT_NE(app.Transcript().find("\x1b(0"), std::string::npos);  // xterm's line set on
        app.SendKeys(e2e::keys::Esc);
        const auto status = app.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(app.TerminalRestored());
        const std::string said = app.Transcript();
        const std::string note =
            "zarnith: the locale is not UTF-8 (ANSI_X3.4-1968): lines were drawn with the terminal's line set";
        ASSERT_NE(said.find(note), std::string::npos);
        EXPECT_EQ(said.find(note), said.rfind(note)) << "said more than once";
        EXPECT_EQ(said.find("\x1b(0", said.find(note)), std::string::npos);
    }
    fs::remove_all(dir);
}

}  // namespace
