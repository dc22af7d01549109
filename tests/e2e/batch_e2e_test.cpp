// A whole batch in a terminal: START WORKING on a small tree, with the stand-in
// compressor, runs to the end of the walk and the program ends with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

class BatchE2e : public ::testing::Test {
protected:
    BatchE2e() {
        base = FreshTestFolder("e2e-batch");
        drive = base / "c";  // drive C: the folder the program starts in
        fs::create_directories(drive / "GAMES" / "DEEP");
        e2e::SetUpStartFolder(drive, e2e::Compressor::StandIn);  // LZEXE.EXE is on the skip list: never packs itself
        for (const char* name : {"ROOT.EXE", "GAMES/DOOM.EXE", "GAMES/DEEP/TOOL.EXE"})
            std::ofstream(drive / name, std::ios::binary) << DosProgram(name);
    }
    ~BatchE2e() override { fs::remove_all(base); }

    // START WORKING, then the batch to the end of the walk: status 0, terminal restored.
    static void RunToTheEnd(e2e::PtyProgram& app) {
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        app.Click(54, 23);
        const auto status = app.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(app.TerminalRestored());
    }

    // Every program of the tree packed in its own place, beside its backup.
    void ExpectPackedInPlace() const {
        for (const char* name : {"ROOT", "GAMES/DOOM", "GAMES/DEEP/TOOL"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(IsPacked(drive / (std::string(name) + ".EXE")));
            EXPECT_TRUE(fs::exists(drive / (std::string(name) + ".old")));
        }
    }

    fs::path base, drive;
};

TEST_F(BatchE2e, StartWorkingCompressesTheWholeTreeAndEndsWithStatusZero) {
    const fs::path log = base / "log.txt";
    e2e::PtyProgram app({.cwd = drive.string(), .env = {{"FAKE_LZEXE_LOG", log.string()}}});
    RunToTheEnd(app);

    std::vector<std::string> given;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) given.push_back(line);
    EXPECT_EQ(given, (std::vector<std::string>{"C:\\ROOT.EXE", "C:\\GAMES\\DOOM.EXE", "C:\\GAMES\\DEEP\\TOOL.EXE"}));
    ExpectPackedInPlace();
    EXPECT_FALSE(IsPacked(drive / "LZEXE.EXE"));
}

// The README's drive example: Zarnith started outside the folder of drive C. Every
// program is packed in its own place (the move back crosses drives), and once the
// terminal is given back the summary follows on standard error.
TEST_F(BatchE2e, StartedOutsideDriveCEveryProgramIsPackedInPlaceAndSummed) {
    const fs::path elsewhere = base / "home";
    fs::create_directories(elsewhere);
    fs::rename(drive / "zarsetup.cnf", elsewhere / "zarsetup.cnf");
    e2e::PtyProgram app({.cwd = elsewhere.string(), .env = {{"ZARNITH_DRIVE_C", drive.string()}}});
    RunToTheEnd(app);
    ExpectPackedInPlace();
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(elsewhere), fs::directory_iterator()),
              std::vector<fs::path>{elsewhere / "zarsetup.cnf"});

    // The summary comes after the screen is left, as plain lines.
    const std::string& out = app.Transcript();
    const auto left = out.rfind("\x1b[?1049l");
    const auto summary = out.find("zarnith: 3 programs packed", left == std::string::npos ? 0 : left);
    EXPECT_NE(left, std::string::npos);
    ASSERT_NE(summary, std::string::npos);
    const std::string size = std::to_string(DosProgram("ROOT.EXE").size());
    EXPECT_NE(out.find("  C:\\ROOT.EXE: " + size + " -> ", summary), std::string::npos);
    EXPECT_NE(out.find("zarnith: skipped, on the skip list (1):\r\n  C:\\LZEXE.EXE", summary), std::string::npos);
    EXPECT_NE(out.find("zarnith: log: " + e2e::StateHome() + "/zarnith/logs/", summary), std::string::npos);
}

// START WORKING on a drive whose folder is gone walks nothing, and the summary says why
// instead of a bare "0 programs packed".
TEST_F(BatchE2e, ABatchOnADriveWithoutItsFolderSaysSoInTheSummary) {
    const fs::path elsewhere = base / "home";
    const std::string gone = (base / "gone").string();
    fs::create_directories(elsewhere);
    e2e::WriteSettings(elsewhere, {.compressor = FAKE_LZEXE});
    e2e::PtyProgram app({.cwd = elsewhere.string(), .env = {{"ZARNITH_DRIVE_C", gone}}});
    RunToTheEnd(app);
    const std::string& out = app.Transcript();
    const auto summary = out.find("zarnith: 0 programs packed", out.rfind("\x1b[?1049l"));
    ASSERT_NE(summary, std::string::npos);
    EXPECT_NE(
        out.find("zarnith: drive C: is mapped to " + gone + ", which is not a folder, nothing walked there", summary),
        std::string::npos);
}

// Stopped at its first program (LZEXE.EXE, skipped) and ended through the farewell: the
// summary still comes, for what was done.
TEST_F(BatchE2e, AStoppedBatchEndedOnTheOptionsScreenIsSummedToo) {
    e2e::WriteSettings(drive, {.delay = "ASK"});
    e2e::PtyProgram app({.cwd = drive.string()});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    app.Click(54, 23);
    ASSERT_TRUE(app.WaitForTextAnywhere("Do you wish to continue"));
    app.SendKeys(e2e::keys::Down);
    app.SendKeys(e2e::keys::Enter);  // STOP
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    app.SendKeys(e2e::keys::Esc);
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.TerminalRestored());
    const std::string& out = app.Transcript();
    const auto summary = out.find("zarnith: 0 programs packed", out.rfind("\x1b[?1049l"));
    EXPECT_NE(summary, std::string::npos);
    EXPECT_NE(out.find("zarnith: skipped, on the skip list (1):\r\n  C:\\LZEXE.EXE", summary), std::string::npos);
    EXPECT_FALSE(IsPacked(drive / "ROOT.EXE"));
}

TEST_F(BatchE2e, ADryRunPrintsWhatWouldBePackedAndChangesNothing) {
    setenv("ZARNITH_DRIVE_Q", drive.string().c_str(), 1);
    const auto run = e2e::RunWithoutTerminal(e2e::kZarnithBinary, {"--dry-run", "q:"});
    unsetenv("ZARNITH_DRIVE_Q");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "zarnith: would pack (3):\n"
              "  Q:\\ROOT.EXE\n"
              "  Q:\\GAMES\\DOOM.EXE\n"
              "  Q:\\GAMES\\DEEP\\TOOL.EXE\n"
              "zarnith: skipped, on the skip list (1):\n"
              "  Q:\\LZEXE.EXE\n");
    EXPECT_FALSE(IsPacked(drive / "ROOT.EXE"));
    EXPECT_FALSE(fs::exists(drive / "ROOT.old"));
    EXPECT_EQ(run.out.find("\x1b"), std::string::npos);  // no screen drawn
}

// A drive with no folder behind it is named, not walked as an empty one.
TEST_F(BatchE2e, ADryRunOnADriveWithoutAFolderSaysSo) {
    const std::string missing = (drive / "MISSING").string();
    struct Case {
        const char* folder;  // for ZARNITH_DRIVE_Q; nullptr leaves Q unmapped
        std::string err;
    };
    const Case cases[] = {
        {nullptr, "zarnith: drive Q: is not mapped to a folder\n"},
        {missing.c_str(), "zarnith: drive Q: is mapped to " + missing + ", which is not a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        if (c.folder != nullptr) setenv("ZARNITH_DRIVE_Q", c.folder, 1);
        const auto run = e2e::RunWithoutTerminal(e2e::kZarnithBinary, {"--dry-run", "Q"});
        unsetenv("ZARNITH_DRIVE_Q");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
