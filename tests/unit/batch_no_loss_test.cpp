// Nothing lost, nothing misplaced: every way the stand-in compressor can misbehave, with
// every follow-up option, started in a folder of drive C, in C's root or on another
// drive. After the batch every original program stands at its own path (untouched, or
// packed so that it expands to the original) or as its own .old, the user's own files
// are as they were, and nothing changed outside the programs' folders and the current
// folder.
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <algorithm>
#include <cerrno>

#include "batch/report.h"
#include "batch/run_log.h"
#include "batch_tree.h"
#include "platform/dos/host_files.h"

namespace batchtest {
namespace {

enum class FollowUp { None, DeleteAutomatically, DeleteAnsweredDelete, ExecuteAfterContinue };
enum class StartIn { FolderOfC, RootOfC, OtherDrive };

struct Behaviour {
    const char* mode;  // of the stand-in ("" = it keeps the contract)
    bool packs;        // whether every program it is given ends up packed in place
};

const Behaviour kBehaviours[] = {
    {"", true},         {"slow", true},         {"loud", true},       {"refuse", false},   {"die-after-rename", false},
    {"nothing", false}, {"half-result", false}, {"disk-full", false}, {"stub", false},     {"elsewhere", false},
    {"copy", false},    {"overwrite", true},    {"delete", false},    {"in-place", false},
};

void PrintTo(const Behaviour& b, std::ostream* os) { *os << (*b.mode ? b.mode : "keeps the contract"); }

using Files = std::map<fs::path, std::string>;

Files Snapshot(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path()] = ReadWhole(entry.path());
    return files;
}

class NoLossTable : public BatchTest, public ::testing::WithParamInterface<std::tuple<Behaviour, FollowUp, StartIn>> {};

TEST_P(NoLossTable, EveryOriginalStandsInItsPlaceOrAsItsOwnBackup) {
    const auto [behaviour, followUp, startIn] = GetParam();
    fs::path current = start;
    if (startIn == StartIn::RootOfC) current = driveC;
    if (startIn == StartIn::OtherDrive) {
        current = root / "d";
        fs::create_directories(current);
        platform::MapDrive('D', current.string());
    }
    platform::SetStartFolder(current.string());

    // The programs of the walk, and the user's own files that no batch may touch.
    std::vector<fs::path> programs = {File("ROOT.EXE"),     File("GAMES/DOOM.EXE"), File("GAMES/QUAKE.EXE"),
                                      File("BIN/TOOL.EXE"), File("SYS/SETVER.EXE"), File("OLD/PREV.EXE")};
    programs.push_back(FileIn(current, "TOOL.EXE"));  // a namesake of BIN's, in the current folder
    std::vector<fs::path> own = {FileIn(driveC, "SYS/SETVER.OLD"), FileIn(driveC, "OLD/PREV.old"),
                                 FileIn(driveC, "OTHER/NOTE.TXT")};
    // A namesake DOS does not show: a link in the current folder to a file outside every
    // drive, which a compressor writing its result there would write through.
    programs.push_back(File("GAMES/ARC.EXE"));
    own.push_back(FileIn(root, "OUTSIDE/KEEP.BIN"));
    fs::create_symlink(own.back(), current / "ARC.EXE");
    const Files before = Snapshot(root);

    Mode(behaviour.mode);
    switch (followUp) {
        case FollowUp::None: break;
        case FollowUp::DeleteAutomatically: DeleteAutomatically(); break;
        case FollowUp::DeleteAnsweredDelete: DeleteAsking(); break;
        case FollowUp::ExecuteAfterContinue:
            ExecuteAutomatically();
            State.DelaySetting = "ASK";
            break;
    }
    // Enter answers every question with its first choice (DELETE, CONTINUE) and closes
    // the launcher's screen where a program cannot start.
    host.Keys(std::string(64, '\r'));

    EXPECT_EQ(RunBatch(), 0);

    const Files after = Snapshot(root);
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.string());
        const std::string original = before.at(program);
        const bool inPlace =
            after.contains(program) && (after.at(program) == original || after.at(program) == original + kPackedMarker);
        // Its backup in either case, as DOS sees it: the compressor's NAME.old or Zarnith's NAME.OLD.
        auto isBackup = [&](const char* extension) {
            const fs::path backup = fs::path(program).replace_extension(extension);
            return after.contains(backup) && after.at(backup) == original && !before.contains(backup);
        };
        const bool asBackup = isBackup(".old") || isBackup(".OLD");
        EXPECT_TRUE(inPlace || asBackup);
    }
    for (const fs::path& file : own) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(after.contains(file));
        EXPECT_EQ(after.at(file), before.at(file));
    }
    // Changes only in the folders of the programs and in the current folder.
    std::vector<fs::path> touchable = {current};
    for (const fs::path& program : programs) touchable.push_back(program.parent_path());
    auto mayChange = [&](const fs::path& path) {
        for (const fs::path& folder : touchable)
            if (path.parent_path() == folder) return true;
        return false;
    };
    for (const auto& [path, content] : after)
        if (!mayChange(path) && path != logFile) {
            EXPECT_TRUE(before.contains(path) && before.at(path) == content) << path;
        }
    for (const auto& [path, content] : before)
        if (!mayChange(path)) {
            EXPECT_TRUE(after.contains(path)) << path;
        }

    // A compressor that keeps the contract packs every program it is given in place,
    // across drives too; the namesake in the current folder and the current folder's
    // own programs are never given to it from elsewhere.
    if (behaviour.packs) {
        for (const char* name : {"GAMES/DOOM.EXE", "GAMES/QUAKE.EXE"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(IsPacked(driveC / name));
            const bool deleted =
                followUp == FollowUp::DeleteAutomatically || followUp == FollowUp::DeleteAnsweredDelete;
            EXPECT_EQ(fs::exists(fs::path(driveC / name).replace_extension(".old")), !deleted);
        }
        EXPECT_FALSE(IsPacked(driveC / "BIN/TOOL.EXE"));
    }
}

std::string CaseName(const ::testing::TestParamInfo<NoLossTable::ParamType>& info) {
    const auto& [behaviour, followUp, startIn] = info.param;
    std::string name = *behaviour.mode ? behaviour.mode : "keeps-the-contract";
    for (char& c : name)
        if (c == '-') c = '_';
    const char* follow[] = {"NoOptions", "DeleteAutomatically", "DeleteAnswered", "ExecuteAfterContinue"};
    const char* where[] = {"InAFolderOfC", "InTheRootOfC", "OnDriveD"};
    return name + "_" + follow[static_cast<int>(followUp)] + "_" + where[static_cast<int>(startIn)];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoLossTable,
    ::testing::Combine(::testing::ValuesIn(kBehaviours),
                       ::testing::Values(FollowUp::None, FollowUp::DeleteAutomatically, FollowUp::DeleteAnsweredDelete,
                                         FollowUp::ExecuteAfterContinue),
                       ::testing::Values(StartIn::FolderOfC, StartIn::RootOfC, StartIn::OtherDrive)),
    CaseName);

}  // namespace
}  // namespace batchtest

namespace batchtest {
namespace {

namespace files = platform::files;

class MoveBackTest : public BatchTest {
protected:
    ~MoveBackTest() override { files::InjectFault(nullptr); }

    // Makes the given steps of Zarnith's own file moves fail with their errno.
    static void FailSteps(std::map<files::Step, int> failures) {
        files::InjectFault([failures](files::Step step, const std::string&) {
            auto it = failures.find(step);
            return it != failures.end() ? it->second : 0;
        });
    }

    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MoveBackTest, CrossesFileSystemsByCopyAndKeepsTheSourceWhenAStepFails) {
    using files::Step;
    struct Case {
        const char* name;
        std::map<Step, int> failures;
        bool moved;
    };
    const std::vector<Case> cases = {
        {"another file system", {{Step::Rename, EXDEV}}, true},
        {"no rename without replacing, no links (FAT)", {{Step::Rename, EINVAL}, {Step::Link, EPERM}}, true},
        {"disk full while copying", {{Step::Rename, EXDEV}, {Step::Write, ENOSPC}}, false},
        {"sync fails", {{Step::Rename, EXDEV}, {Step::Sync, EIO}}, false},
        {"the source cannot be removed", {{Step::Rename, EXDEV}, {Step::Unlink, EACCES}}, false},
        {"read-only target folder", {{Step::Rename, EACCES}}, false},
    };
    DeleteAutomatically();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(driveC / "GAMES");
        for (const auto& name : Names(start)) fs::remove(start / name);
        const std::string original = ReadWhole(File("GAMES/DOOM.EXE"));
        FailSteps(c.failures);
        EXPECT_EQ(RunBatch(), 0);
        files::InjectFault(nullptr);

        if (c.moved) {
            EXPECT_EQ(ReadWhole(driveC / "GAMES/DOOM.EXE"), original + kPackedMarker);
            EXPECT_EQ(Names(driveC / "GAMES"), (std::vector<std::string>{"DOOM.EXE"}));  // the backup erased
            EXPECT_TRUE(Names(start).empty());
        } else {
            // Nothing half-made stays at the target; the packed copy waits in the current
            // folder and the original in its backup, which is kept.
            EXPECT_EQ(Names(driveC / "GAMES"), (std::vector<std::string>{"DOOM.old"}));
            EXPECT_EQ(ReadWhole(driveC / "GAMES/DOOM.old"), original);
            EXPECT_EQ(ReadWhole(start / "DOOM.EXE"), original + kPackedMarker);
            EXPECT_EQ(Ended(c.failures.contains(Step::Write) ? Outcome::DiskFull : Outcome::NotMovedBack),
                      (std::vector<std::string>{"C:\\GAMES\\DOOM.EXE"}));
        }
        State.Record = {};
    }
}

TEST_F(MoveBackTest, TheProgramKeepsTheHostSpellingItWasListedWith) {
    for (bool otherDrive : {false, true}) {
        SCOPED_TRACE(otherDrive ? "from drive D" : "from a folder of C");
        fs::remove_all(driveC / "games");
        State.Record = {};  // the file of the first round may come back under its inode
        if (otherDrive) {
            fs::create_directories(root / "d");
            platform::MapDrive('D', (root / "d").string());
            platform::SetStartFolder((root / "d").string());
        }
        File("games/doom.exe");
        EXPECT_EQ(RunBatch(), 0);
        EXPECT_EQ(Names(driveC / "games"), (std::vector<std::string>{"doom.exe", "doom.old"}));
        EXPECT_TRUE(IsPacked(driveC / "games/doom.exe"));
    }
}

TEST_F(MoveBackTest, AResultLeftInTheCurrentFolderIsNeverPackedAgain) {
    // Started in C:\WORK, which the walk reaches after C:\A.
    const fs::path work = driveC / "WORK";
    fs::create_directories(work);
    platform::SetStartFolder(work.string());
    File("A/X.EXE");
    FailSteps({{files::Step::Rename, EACCES}});
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"C:\\A\\X.EXE"}));
    EXPECT_TRUE(IsPacked(work / "X.EXE"));
    EXPECT_EQ(ReadWhole(work / "X.EXE").find(std::string(kPackedMarker) + kPackedMarker), std::string::npos);
    ASSERT_EQ(Ended(Outcome::Skipped), (std::vector<std::string>{"C:\\WORK\\X.EXE"}));
    EXPECT_EQ(State.Record.programs.back().reason, SkipReason::Produced);
}

TEST_F(BatchTest, TheSummaryCountsWhatWasPackedAndListsWhatWasNotAndWhy) {
    const std::string packed = ReadWhole(File("GAMES/DOOM.EXE"));
    File("SYS/SETVER.EXE");
    File("OLD/PREV.EXE");
    File("OLD/PREV.OLD");
    // A link as NAME.old, in another case, which DOS does not show: the program is not
    // given to a compressor that would rename onto it.
    File("OLD/LINKED.EXE");
    fs::create_symlink(FileIn(root, "OUTSIDE/NOTE.TXT"), driveC / "OLD/linked.old");
    File("BIN/TOOL.EXE");
    FileIn(start, "TOOL.EXE");
    File("NO/NOPE.EXE");
    File("GAMES/longername.exe");
    Folder("A/B/C/D/E/F/G/H");
    Mode("refuse");
    setenv("FAKE_LZEXE_ONLY", "NOPE.EXE", 1);
    InstallBatchSummary();
    EXPECT_EQ(RunBatch(), 0);

    const std::string summary = platform::SummaryAfterRestore();
    EXPECT_EQ(summary, BatchSummary());
    const std::string size = std::to_string(packed.size());
    const std::string packedSize = std::to_string(packed.size() + std::string(kPackedMarker).size());
    const std::vector<std::string> expected = {
        "zarnith: 1 program packed, " + size + " bytes before, " + packedSize + " after:",
        "  C:\\GAMES\\DOOM.EXE: " + size + " -> " + packedSize,
        "zarnith: skipped, on the skip list (1):",
        "  C:\\SYS\\SETVER.EXE",
        "zarnith: skipped, a file of that name in the current folder (1):",
        "  C:\\BIN\\TOOL.EXE",
        "zarnith: skipped, NAME.old present (2):",
        "  C:\\OLD\\LINKED.EXE",
        "  C:\\OLD\\PREV.EXE",
        "zarnith: refused by the compressor (1):",
        "  C:\\NO\\NOPE.EXE: exit code 1",
        "zarnith: not reached, *.exe names that are not 8.3 (1):",
        "  C:\\GAMES\\longername.exe",
        "zarnith: folders at depth 7 whose subfolders were not entered (1):",
        "  C:\\A\\B\\C\\D\\E\\F\\G\\",
        "zarnith: log: " + runlog::BatchLog().path(),
    };
    EXPECT_TRUE(runlog::BatchLog().path().starts_with((stateHome / "zarnith/logs/").string()));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= summary.size();) {
        const auto end = summary.find('\n', at);
        lines.push_back(summary.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(BatchTest, ADryRunListsWhatABatchWouldDoAndChangesNothing) {
    File("GAMES/DOOM.EXE");
    File("SYS/SETVER.EXE");
    File("OLD/PREV.EXE");
    File("OLD/PREV.OLD");
    const Files before = Snapshot(root);
    State.DryRun = true;
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(host.presents(), 0);
    EXPECT_EQ(BatchSummary(),
              "zarnith: would pack (1):\n"
              "  C:\\GAMES\\DOOM.EXE\n"
              "zarnith: skipped, on the skip list (1):\n"
              "  C:\\SYS\\SETVER.EXE\n"
              "zarnith: skipped, NAME.old present (1):\n"
              "  C:\\OLD\\PREV.EXE");
    EXPECT_TRUE(fs::is_empty(stateHome));  // a dry run writes no log
}

}  // namespace
}  // namespace batchtest
