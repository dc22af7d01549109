// Batches in a terminal with compressors as a user has them: a DOS compressor run in
// DOSBox that talks to the user, and a silent slow one whose announcement must show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

class DosBatchE2e : public ::testing::Test {
protected:
    DosBatchE2e() {
        base = FreshTestFolder("e2e-dos-batch");
        drive = base / "c";
        fs::create_directories(drive / "GAMES" / "DEEP");
        fs::create_directories(base / "tmp");
    }
    ~DosBatchE2e() override { fs::remove_all(base); }

    void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path base, drive;
};

// The DOS stand-in keeps the compressor's contract and asks about files it flags; each
// report stays on the screen for the pause prompt of "slow " mode.
TEST_F(DosBatchE2e, ADosCompressorPacksEveryFileInPlaceAndItsQuestionsAreAnsweredFromZarnith) {
    fs::copy_file(fs::path(DOS_FIXTURES) / "DOSLZ.EXE", drive / "LZEXE.EXE");
    Write(drive / "zarsetup.cnf", "c:\\lzexe.exe\r\nNO \r\nslow \r\n");
    Write(drive / "ROOT.EXE", "MZ ROOT\n");
    Write(drive / "GAMES" / "DOOM.EXE", "MZ EXEPACK DOOM\n");
    Write(drive / "GAMES" / "DEEP" / "TOOL.EXE", "MZ EXEPACK TOOL\n");
    e2e::PtyProgram app({.cwd = drive.string(), .env = {{"TMPDIR", (base / "tmp").string()}}});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    app.Click(54, 23);

    struct Step {
        const char* file;
        const char* answer;  // to the question, or nullptr when none is asked
        const char* last;    // the report's last line
    };
    const Step steps[] = {
        {"C:\\ROOT.EXE", nullptr, "Compressed and renamed."},
        {"C:\\GAMES\\DOOM.EXE", "n", "Compressed and renamed."},
        {"C:\\GAMES\\DEEP\\TOOL.EXE", "y", "Stopped: nothing changed."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file);
        ASSERT_TRUE(app.WaitForText(1, 2, std::string("LZ stand-in 1.0: compressing ") + step.file));
        int row = 3;
        if (step.answer) {
            ASSERT_TRUE(app.WaitForText(1, 3, "Do you want to stop ? (Y/N):"));  // live, while it waits
            app.SendKeys(step.answer);
            row = 4;
        }
        ASSERT_TRUE(app.WaitForTextAnywhere("Press Anykey to continue..."));
        EXPECT_EQ(app.RowText(row).substr(0, std::string(step.last).size()), step.last);
        EXPECT_EQ(app.CellAt(1, 2).bg, 1);   // the report in the colours in force: yellow on blue
        EXPECT_EQ(app.CellAt(1, 2).fg, 14);
        app.SendKeys(" ");
    }
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.TerminalRestored());

    struct Expect {
        const char* name;
        bool packed;
    };
    for (const auto& e : {Expect{"ROOT", true}, Expect{"GAMES/DOOM", true}, Expect{"GAMES/DEEP/TOOL", false}}) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(IsPacked(drive / (std::string(e.name) + ".EXE")), e.packed);
        EXPECT_EQ(fs::exists(drive / (std::string(e.name) + ".OLD")), e.packed);
    }
    EXPECT_FALSE(fs::exists(drive / "LZEXE.TMP"));
    EXPECT_TRUE(fs::is_empty(base / "tmp"));  // every run's private folder is gone
}

// A compressor that says nothing for a while: the announcement is on the terminal from
// the start, not once the compressor first writes.
TEST_F(DosBatchE2e, TheAnnouncementShowsWhileASilentCompressorRuns) {
    Write(drive / "LZEXE.EXE", "#!/bin/sh\nsleep 3\n");
    fs::permissions(drive / "LZEXE.EXE", fs::perms::owner_all);
    Write(drive / "zarsetup.cnf", "c:\\lzexe.exe\r\nNO \r\nquick\r\n");
    Write(drive / "ROOT.EXE", "MZ ROOT\n");
    e2e::PtyProgram app({.cwd = drive.string()});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    app.Click(54, 23);
    EXPECT_TRUE(app.WaitForText(1, 1, " Starting LzExe : Compressing ROOT.EXE ..... ", std::chrono::seconds(2)));
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

}  // namespace
