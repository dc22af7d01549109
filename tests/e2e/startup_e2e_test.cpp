// Start-up in a terminal: without zarsetup.cnf the message and its key, then the path
// prompt until a path opens, then the options screen; a configuration with LF line ends
// goes straight to the options screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pty_harness.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrompt = "Enter path for lzexe.exe (eg: c:\\pack\\lzexe.exe): ";

class StartupE2e : public ::testing::Test {
protected:
    StartupE2e() {
        dir = FreshTestFolder("e2e-startup");
        std::ofstream(dir / "LZEXE.EXE") << "MZ stand-in\n";
    }
    ~StartupE2e() override { fs::remove_all(dir); }

    // The options screen is up; ESC leaves through the farewell with status 0.
    static void LeaveFromOptionsScreen(e2e::PtyProgram& app) {
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        app.SendKeys(e2e::keys::Esc);
        EXPECT_EQ(app.WaitForExit(), 0);
        EXPECT_TRUE(app.TerminalRestored());
    }

    fs::path dir;
};

TEST_F(StartupE2e, MissingConfigurationAsksForThePathUntilItOpens) {
    e2e::PtyProgram app({.cwd = dir.string()});
    ASSERT_TRUE(app.WaitForText(1, 1, "Config file is missing: zarsetup.cnf"));
    ASSERT_TRUE(app.WaitForQuiet());
    EXPECT_EQ(app.RowText(2), std::string(80, ' ')) << "the prompt must wait for the key";

    app.SendKeys("k");
    ASSERT_TRUE(app.WaitForText(1, 2, kPrompt));
    app.SendKeys("c:\\nothere.exe\r");
    ASSERT_TRUE(app.WaitForText(1, 3, kPrompt));
    app.SendKeys("\r");
    ASSERT_TRUE(app.WaitForText(1, 4, kPrompt));
    app.SendKeys("c:\\lzexe.exe\r");

    LeaveFromOptionsScreen(app);
}

// Left from the path prompt (Ctrl-C, the error box, a key), a run without zarsetup.cnf
// ends with a line saying where the file belongs and what to put in it; a run that got
// past the prompt does not.
TEST_F(StartupE2e, LeftAtThePromptTheFileStillMissingIsExplainedOnStandardError) {
    const std::string note = "zarnith: zarsetup.cnf is still missing in " + fs::canonical(dir).string() +
                             ": put the compressor's path on its first line (the zarpack that came with Zarnith is ";
    {
        e2e::PtyProgram app({.cwd = dir.string()});
        ASSERT_TRUE(app.WaitForText(1, 1, "Config file is missing: zarsetup.cnf"));
        app.SendKeys("k");
        ASSERT_TRUE(app.WaitForText(1, 2, kPrompt));
        app.SendKeys(e2e::keys::CtrlC);
        ASSERT_TRUE(app.WaitForTextAnywhere("Control-Break was pressed"));
        ASSERT_TRUE(app.WaitForQuiet());
        app.SendKeys("k");
        EXPECT_EQ(app.WaitForExit(), 130);  // ended by Ctrl-Break
        const std::string said = app.Transcript();
        const auto at = said.find(note);
        ASSERT_NE(at, std::string::npos) << said.substr(said.size() > 600 ? said.size() - 600 : 0);
        EXPECT_NE(
            said.find("), the delay (YES, NO  or ASK) on the second and the mode (slow or quick) on the third", at),
            std::string::npos);
    }
    {
        e2e::PtyProgram app({.cwd = dir.string()});
        ASSERT_TRUE(app.WaitForText(1, 1, "Config file is missing: zarsetup.cnf"));
        app.SendKeys("k");
        ASSERT_TRUE(app.WaitForText(1, 2, kPrompt));
        app.SendKeys("c:\\lzexe.exe\r");
        LeaveFromOptionsScreen(app);
        EXPECT_EQ(app.Transcript().find("zarsetup.cnf is still missing"), std::string::npos);
    }
}

TEST_F(StartupE2e, ConfigurationWithLineFeedsOnlyNeedsNoPrompt) {
    std::ofstream(dir / "zarsetup.cnf", std::ios::binary) << "# written on Linux\nc:\\lzexe.exe\nYES\nquick\n";
    e2e::PtyProgram app({.cwd = dir.string()});

    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    EXPECT_EQ(app.ScreenText().find("Enter path"), std::string::npos);
    EXPECT_NE(app.RowText(11).find("YES"), std::string::npos) << app.RowText(11);
    LeaveFromOptionsScreen(app);
}

// A FIFO named as the compressor is refused at once, not opened: start-up does not hang
// on it. A host path longer than DOS's 79 characters is the user's and opens.
TEST_F(StartupE2e, AFifoIsRefusedAndALongHostPathOpens) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const fs::path deep = dir / std::string(70, 'f') / "lzexe";
    fs::create_directories(deep.parent_path());
    std::ofstream(deep) << "MZ stand-in\n";
    ASSERT_GT(deep.string().size(), 79u);
    std::ofstream(dir / "zarsetup.cnf", std::ios::binary) << (dir / "fifo").string() << "\r\nASK\r\nquick\r\n";
    e2e::PtyProgram app({.cwd = dir.string()});

    ASSERT_TRUE(app.WaitForText(1, 1, kPrompt));
    app.SendKeys(deep.string() + "\r");
    LeaveFromOptionsScreen(app);
}

}  // namespace
