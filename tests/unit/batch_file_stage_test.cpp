// The file stage on real folders with the stand-in compressor: the announcement, the
// skip list, the move back, the automatic run and delete, the stop, and that no
// program is ever lost when the compressor fails.
#include <string>
#include <vector>

#include "batch/file_journal.h"
#include "batch_tree.h"
#include "platform/console/mouse_driver.h"

namespace batchtest {
namespace {

using Lines = std::vector<std::string>;

const std::string kDown("\0P", 2);  // the Down key: 0, then its scan code

TEST_F(BatchTest, AnnouncesTheFileWhiteOnGreenWithTheReportToFollowFromRowTwo) {
    File("LZEXE.EXE");  // skipped, so nothing paints over the announcement
    EXPECT_EQ(RunBatch(), 0);
    const std::string title = " Starting LzExe : Compressing LZEXE.EXE ..... ";
    EXPECT_EQ(platform::VirtualHost::RowText(1).substr(0, title.size() + 1), title + " ");
    EXPECT_EQ(platform::VirtualHost::AttrAt(1, 1), 0x2F);
    EXPECT_EQ(platform::VirtualHost::AttrAt(static_cast<int>(title.size()), 1), 0x2F);
    EXPECT_EQ(platform::VirtualHost::AttrAt(static_cast<int>(title.size()) + 1, 1), 0x1E);
    EXPECT_EQ(platform::VirtualHost::AttrAt(1, 2), 0x1E);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 2);
}

TEST_F(BatchTest, TheSkipListMatchesWholeBaseNamesInAnyCase) {
    for (const char* name : {"LZEXE.EXE", "SETVER.EXE", "zarnith.exe", "SmartDrv.exe", "FDISK.EXE", "SCANDISK.EXE",
                             "XMOVER.EXE", "LZEXE2.EXE", "SET.EXE", "XLZEXE.EXE"})
        File(name);
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(), (Lines{"C:\\LZEXE2.EXE", "C:\\SET.EXE", "C:\\XLZEXE.EXE"}));
    EXPECT_FALSE(IsPacked(driveC / "LZEXE.EXE"));
    EXPECT_FALSE(fs::exists(driveC / "LZEXE.old"));
    EXPECT_TRUE(IsPacked(driveC / "LZEXE2.EXE"));
}

TEST_F(BatchTest, OnlyACompressionHighlightsThePromptAndShowsThePointerOnABlueScreen) {
    struct Case {
        const char* name;
        bool compressed;
    };
    for (const Case& c : {Case{"DOOM.EXE", true}, Case{"LZEXE.EXE", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(driveC);
        fs::create_directories(start);
        File(c.name);
        State.PromptHighlight = 0;
        const int pointerBefore = platform::Mouse().Counter();
        BeginBatchJournal(true);  // as RunBatch does, which this test goes round
        RunFileStage();           // the root's files, as the first pass gives them
        EndBatchJournal();
        EXPECT_EQ(State.PromptHighlight, c.compressed ? 1 : 0);
        // MouseHide for the announcement; MouseShow only after the compressor's run.
        EXPECT_EQ(platform::Mouse().Counter() - pointerBefore, c.compressed ? 0 : -1);
        // After the run: a plain blue screen, blue on blue; a skipped file leaves its title.
        EXPECT_EQ(platform::VirtualHost::RowText(1).find("Starting LzExe") == std::string::npos, c.compressed);
        EXPECT_EQ(platform::VirtualHost::AttrAt(1, 2), c.compressed ? 0x11 : 0x1E);
    }
}

TEST_F(BatchTest, ASkippedFileIsStillRunButTheFileBesideItIsNotItsBackup) {
    File("SETVER.EXE", true);
    File("SETVER.OLD");
    ExecuteAutomatically();
    DeleteAutomatically();
    State.MenuChoice = 1;
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(), (Lines{"RUN SETVER.EXE plain"}));
    EXPECT_TRUE(fs::exists(driveC / "SETVER.OLD"));
    EXPECT_TRUE(fs::exists(driveC / "SETVER.EXE"));
}

TEST_F(BatchTest, TheAutomaticRunFollowsTheLastMenuAnswer) {
    struct Case {
        int menuChoice;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {0, {"C:\\GAMES\\DOOM.EXE"}},  // no menu answered yet
        {1, {"C:\\GAMES\\DOOM.EXE", "RUN DOOM.EXE packed"}},
        {2, {"C:\\GAMES\\DOOM.EXE"}},  // DON'T or KEEP
    };
    ExecuteAutomatically();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuChoice);
        fs::remove_all(driveC / "GAMES");
        fs::remove(logFile);
        File("GAMES/DOOM.EXE", true);
        State.MenuChoice = static_cast<Int16>(c.menuChoice);
        EXPECT_EQ(RunBatch(), 0);
        EXPECT_EQ(Log(), c.expected);
    }
}

TEST_F(BatchTest, AStopTakesEffectBeforeTheAutomaticRunAndDelete) {
    // Delay "ASK": the Continue question after every file; Down and Enter answer STOP.
    struct Case {
        const char* name;
        std::string keys;
        Lines expected;
        bool backupsKept;
    };
    const std::vector<Case> cases = {
        {"stop", kDown + "\r", {"C:\\A.EXE"}, true},
        {"continue", "\r\r", {"C:\\A.EXE", "RUN A.EXE packed", "C:\\B.EXE", "RUN B.EXE packed"}, false},
    };
    ExecuteAutomatically();
    DeleteAutomatically();
    State.DelaySetting = "ASK";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"A.EXE", "B.EXE", "A.old", "B.old"}) fs::remove(driveC / name);
        fs::remove(logFile);
        File("A.EXE", true);
        File("B.EXE", true);
        host.Keys(c.keys);
        EXPECT_EQ(RunBatch(), 0);
        EXPECT_EQ(State.StopRequested, c.backupsKept ? 1 : 0);
        EXPECT_EQ(Log(), c.expected);
        EXPECT_EQ(fs::exists(driveC / "A.old"), c.backupsKept);
        EXPECT_FALSE(fs::exists(driveC / "B.old"));
        EXPECT_EQ(IsPacked(driveC / "B.EXE"), !c.backupsKept);
    }
}

// A lone ESC is a key only once the escape delay has passed without more bytes: the look
// at the keyboard after the last step waits that out, so an ESC typed just before the end
// of a countdown stops the batch there, and an arrow split across the delay stays an arrow.
TEST_F(BatchTest, EscJustBeforeACountdownEndsStopsTheBatchThere) {
    struct Case {
        const char* name;
        unsigned beforeEndMs;  // the ESC, before the end of the countdown's last step
        std::string rest;      // bytes that follow it 30 ms later
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"ESC 50 ms before the end", 50, "", {"C:\\A.EXE"}},
        {"ESC 190 ms before the end", 190, "", {"C:\\A.EXE"}},
        {"an arrow split across the end is no ESC", 20, "[A", {"C:\\A.EXE", "C:\\B.EXE"}},
    };
    host.escapeDelayMs = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"A.EXE", "B.EXE", "A.old", "B.old"}) fs::remove(driveC / name);
        fs::remove(logFile);
        File("A.EXE");
        File("B.EXE");
        State.DelaySetting = " 1 ";
        State.DelaySeconds = 1;
        State.StopRequested = 0;
        // A countdown of one second is four pauses of 250 ms; the ESC falls in the first
        // countdown's last one.
        int quarter = 0;
        host.onDelay = [&](unsigned ms) {
            if (ms != 250 || ++quarter != 4) return;
            host.TerminalBytesAt(host.now() + 250 - c.beforeEndMs, "\x1b");
            if (!c.rest.empty()) host.TerminalBytesAt(host.now() + 250 - c.beforeEndMs + 30, c.rest);
        };
        EXPECT_EQ(RunBatch(), 0);
        host.onDelay = nullptr;
        EXPECT_EQ(Log(), c.expected);
        EXPECT_EQ(State.StopRequested, c.expected.size() == 1 ? 1 : 0);
    }
}

TEST_F(BatchTest, OnlyAProgramPackedAndInPlaceLosesItsBackup) {
    File("A.EXE");
    File("Z.EXE");
    Mode("die-after-rename");
    setenv("FAKE_LZEXE_ONLY", "\\A.EXE", 1);
    DeleteAutomatically();
    EXPECT_EQ(RunBatch(), 0);
    unsetenv("FAKE_LZEXE_ONLY");
    // A's compressor died after renaming: A is put back under its own name.
    EXPECT_FALSE(IsPacked(driveC / "A.EXE"));
    EXPECT_FALSE(fs::exists(driveC / "A.old"));
    EXPECT_TRUE(IsPacked(driveC / "Z.EXE"));
    EXPECT_FALSE(fs::exists(driveC / "Z.old"));
    EXPECT_EQ(Ended(Outcome::Failed), (Lines{"C:\\A.EXE"}));
}

TEST_F(BatchTest, SlowModeWaitsAfterTheCompressorAndAfterTheAutomaticRun) {
    File("DOOM.EXE", true);
    ExecuteAutomatically();
    State.MenuChoice = 1;
    State.ModeSetting = "slow ";
    host.Keys("x");  // one key for two pauses
    EXPECT_THROW(RunBatch(), platform::ScriptExhausted);
    EXPECT_EQ(Log(), (Lines{"C:\\DOOM.EXE", "RUN DOOM.EXE packed"}));
}

}  // namespace
}  // namespace batchtest
