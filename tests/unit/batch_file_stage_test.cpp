// The file stage on real folders with the stand-in compressor: the announcement, the
// skip list, the move back, the automatic run and delete, the stop, and that no
// program is ever lost when the compressor fails.
#include <string>
#include <vector>

#include "batch_tree.h"
#include "platform/mouse_driver.h"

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
        RunFileStage();  // the root's files, as the first pass gives them
        EXPECT_EQ(State.PromptHighlight, c.compressed ? 1 : 0);
        // MouseHide for the announcement; MouseShow only after the compressor's run.
        EXPECT_EQ(platform::Mouse().Counter() - pointerBefore, c.compressed ? 0 : -1);
        // After the run: a plain blue screen, blue on blue; a skipped file leaves its title.
        EXPECT_EQ(platform::VirtualHost::RowText(1).find("Starting LzExe") == std::string::npos, c.compressed);
        EXPECT_EQ(platform::VirtualHost::AttrAt(1, 2), c.compressed ? 0x11 : 0x1E);
    }
}

TEST_F(BatchTest, ASkippedFileIsStillRunAndItsBackupDeleted) {
    File("SETVER.EXE", true);
    File("SETVER.OLD");
    ExecuteAutomatically();
    DeleteAutomatically();
    State.MenuChoice = 1;
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(), (Lines{"RUN SETVER.EXE plain"}));
    EXPECT_FALSE(fs::exists(driveC / "SETVER.OLD"));
    EXPECT_TRUE(fs::exists(driveC / "SETVER.EXE"));
}

// Where the compressed program ends up, and what becomes of the backup.
struct MoveCase {
    const char* name;
    const char* startFolder;  // below the fixture's base folder
    const char* program;      // below drive C
    bool deleteAutomatically;
    const char* mode;         // of the stand-in compressor ("" = it does its work)
    bool packedInPlace;       // the compressed program stands at the program's path
    bool backupKept;          // the original is still there as NAME.old
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveBack : public BatchTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveBack, PutsTheCompressedProgramInPlaceAndKeepsTheOnlyCopy) {
    const MoveCase& c = GetParam();
    fs::create_directories(base / c.startFolder);
    fs::create_directories(base / "d");
    platform::MapDrive('D', (base / "d").string());
    platform::SetStartFolder((base / c.startFolder).string());
    const fs::path program = File(c.program);
    const std::string original = ReadWhole(program);
    const fs::path backup = fs::path(program).replace_extension(".old");
    if (c.deleteAutomatically) DeleteAutomatically();
    Mode(c.mode);

    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(fs::exists(program) && IsPacked(program), c.packedInPlace);
    EXPECT_EQ(fs::exists(backup), c.backupKept);
    if (c.backupKept) {
        EXPECT_EQ(ReadWhole(backup), original);
    }
    // Whatever did not move stays in the start folder; nothing is lost.
    const fs::path left = base / c.startFolder / program.filename();
    if (left != program) {
        EXPECT_EQ(fs::exists(left) && IsPacked(left), !c.packedInPlace);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveBack,
    ::testing::Values(MoveCase{"IntoItsFolder", "c/START.DIR", "GAMES/DOOM.EXE", false, "", true, true},
                      MoveCase{"IntoItsFolderThenDeleted", "c/START.DIR", "GAMES/DOOM.EXE", true, "", true, false},
                      // Started in the root: the root's programs are packed where they are.
                      MoveCase{"AlreadyInPlace", "c", "ROOT.EXE", true, "", true, false},
                      MoveCase{"AlreadyInPlaceButDied", "c", "ROOT.EXE", true, "die-after-rename", false, true},
                      // Started on another drive: the move cannot cross drives, and the
                      // backup is the only copy left in the program's folder.
                      MoveCase{"AcrossDrives", "d", "GAMES/DOOM.EXE", true, "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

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

// A compressor that fails never costs the program: the original stays in place, or its
// backup does when it was all that was left.
struct LossCase {
    const char* name;
    const char* mode;
    const char* stale;        // another DOOM.EXE that already stands in the start folder
    bool askToDelete;         // Delete .old Files asking (answered DELETE) instead of automatically
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class NoLoss : public BatchTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(NoLoss, AFailingCompressorNeverCostsTheProgram) {
    const LossCase& c = GetParam();
    const fs::path program = File("GAMES/DOOM.EXE");
    const std::string original = ReadWhole(program);
    const fs::path backup = driveC / "GAMES" / "DOOM.old";
    const fs::path staleFile = c.stale ? FileIn(start, c.stale) : fs::path();
    const std::string stale = c.stale ? ReadWhole(staleFile) : "";
    Mode(c.mode);
    if (c.askToDelete) {
        DeleteAsking();
        host.Keys("\r");  // DELETE
    } else {
        DeleteAutomatically();
    }

    EXPECT_EQ(RunBatch(), 0);
    const bool inPlace = fs::exists(program) && ReadWhole(program) == original;
    const bool asBackup = fs::exists(backup) && ReadWhole(backup) == original;
    EXPECT_TRUE(inPlace || asBackup);
    if (std::string(c.mode) != "die-after-rename") {
        EXPECT_TRUE(inPlace);
    }
    if (c.stale) {
        const bool staleKept = (fs::exists(staleFile) && ReadWhole(staleFile) == stale) ||
                               (fs::exists(program) && ReadWhole(program) == stale);
        EXPECT_TRUE(staleKept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoLoss,
    ::testing::Values(LossCase{"DiesAfterRenaming", "die-after-rename", nullptr, false},
                      LossCase{"DiesAfterRenamingThenDeleteAnswered", "die-after-rename", nullptr, true},
                      LossCase{"DiesAfterRenamingWithAStaleFile", "die-after-rename", "DOOM.EXE", false},
                      LossCase{"DoesNothingWithAStaleFile", "nothing", "DOOM.EXE", false},
                      // DOS names have no case: the stand-in sees the stale file and refuses.
                      LossCase{"SeesAStaleFileInOtherCase", "", "doom.exe", false},
                      LossCase{"Refuses", "refuse", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchTest, OnlyTheFileWhoseMoveFailedKeepsItsBackup) {
    File("A.EXE");
    File("Z.EXE");
    File("SETVER.EXE");  // skipped: nothing is moved for it, its backup goes all the same
    File("SETVER.OLD");
    Mode("die-after-rename");
    setenv("FAKE_LZEXE_ONLY", "\\A.EXE", 1);
    DeleteAutomatically();
    EXPECT_EQ(RunBatch(), 0);
    unsetenv("FAKE_LZEXE_ONLY");
    EXPECT_TRUE(fs::exists(driveC / "A.old"));
    EXPECT_FALSE(fs::exists(driveC / "Z.old"));
    EXPECT_TRUE(IsPacked(driveC / "Z.EXE"));
    EXPECT_FALSE(fs::exists(driveC / "SETVER.OLD"));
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
