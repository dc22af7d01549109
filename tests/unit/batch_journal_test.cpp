// The journal of the file stage and recovery: a batch that dies at any state of a
// program (simulated by a failure that no way out catches, thrown as the next step
// begins) leaves a journal from which recovery puts every program in its place; a record
// whose files changed since is left alone and named; the dry run changes nothing; a batch
// never runs without its journal; a folder another process holds is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "batch/file_journal.h"
#include "batch/recovery.h"
#include "batch/report.h"
#include "batch_tree.h"
#include "platform/dos/host_files.h"
#include "platform/dos/journal.h"
#include "platform/runtime/exit_chain.h"

namespace batchtest {
namespace {

namespace files = platform::files;
namespace journal = platform::journal;

using Files = std::map<fs::path, std::string>;

Files Snapshot(const fs::path& folder) {
    Files found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string().find("/state") == std::string::npos)
            found[entry.path()] = ReadWhole(entry.path());
    return found;
}

// The process dies here: nothing of Zarnith's catches it, as nothing runs after SIGKILL.
struct Killed {};

class JournalTest : public BatchTest {
protected:
    JournalTest() {
        const char* old = std::getenv("XDG_STATE_HOME");
        saved_ = old != nullptr ? old : "";
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        // The start folder outside the programs' folders: the move back is a real step.
        File("ROOT.EXE");
        File("GAMES/DOOM.EXE");
    }
    ~JournalTest() override {
        journal::InjectFault(nullptr);
        files::InjectFault(nullptr);
        setenv("XDG_STATE_HOME", saved_.c_str(), 1);
    }

    std::vector<std::string> Journals() const { return journal::List(); }

    // A fresh drive C for one case of a table, as after a restart: ROOT.EXE and
    // GAMES\DOOM.EXE, Zarnith started in its root or in START.DIR, nothing produced yet.
    void FreshDrive(const std::string& name, bool startInRoot) {
        driveC = MapDriveTo('C', name);
        start = driveC / "START.DIR";
        fs::create_directories(start);
        platform::SetStartFolder((startInRoot ? driveC : start).string());
        File("ROOT.EXE");
        File("GAMES/DOOM.EXE");
        State.Record = {};
    }

    // The batch dies (as by SIGKILL) when it comes to write the journal state `state`.
    static void DieAt(const char* state) {
        journal::InjectFault([state](std::string_view s) -> int {
            if (s == state) throw Killed{};
            return 0;
        });
    }
    void RunBatchDyingAt(const char* state) {
        DieAt(state);
        EXPECT_THROW(RunBatch(), Killed);
        journal::InjectFault(nullptr);
    }

    // Every program at its own name, packed (its .old the original) or original (no
    // .old), and nothing left in the start folder.
    void ExpectEveryProgramInPlace() const {
        for (const char* name : {"ROOT", "GAMES/DOOM"}) {
            SCOPED_TRACE(name);
            const std::string original = DosProgram(std::string(name) + ".EXE");
            const fs::path place = driveC / (std::string(name) + ".EXE");
            const fs::path backup = driveC / (std::string(name) + ".old");
            const std::string content = ReadWhole(place);
            if (content == original + kPackedMarker) {
                EXPECT_EQ(ReadWhole(backup), original);
            } else {
                EXPECT_EQ(content, original);
                EXPECT_FALSE(fs::exists(backup));
            }
        }
        EXPECT_TRUE(fs::is_empty(start));
    }

    std::string saved_;
};

// Each state of a program's record, the batch dying as the step after it begins.
struct Death {
    const char* at;  // where it dies
    std::function<void()> arm;
    bool packed;          // whether recovery ends with ROOT.EXE packed
    bool inRoot = false;  // started in C's root: ROOT.EXE's result is made in its own place
};

TEST_F(JournalTest, RecoveryAfterADeathAtEveryStatePutsEachProgramInItsPlace) {
    const auto dieAtState = [](const char* state) { return [state] { DieAt(state); }; };
    const std::vector<Death> deaths = {
        // The compressor has packed, nothing is checked yet: undone.
        {"started", dieAtState("result-checked"), false},
        // Checked, and the move back is about to rename.
        {"result checked",
         [] {
             files::InjectFault([](files::Step step, const std::string&) -> int {
                 if (step == files::Step::Rename) throw Killed{};
                 return 0;
             });
         },
         true},
        // The move back copies across file systems and dies halfway: a partial copy.
        {"copying",
         [] {
             files::InjectFault([](files::Step step, const std::string&) -> int {
                 if (step == files::Step::Rename) return EXDEV;
                 if (step == files::Step::Write) throw Killed{};
                 return 0;
             });
         },
         true},
        // In place, the record not yet closed (the workwindow's question, say).
        {"moved back", dieAtState("closed"), true},
        // In ROOT.EXE's own folder the result stands at the program's name at once.
        {"started, in the program's folder", dieAtState("result-checked"), false, true},
        {"result checked, in the program's folder", dieAtState("moved-back"), true, true},
        // The compressor deleted the program and the batch dies putting its kept copy back:
        // recovery brings the copy. (Last: the stand-in's mode stays for the rest.)
        {"started, the program deleted",
         [] {
             Mode("delete");
             files::InjectFault([](files::Step step, const std::string&) -> int {
                 if (step == files::Step::Rename) throw Killed{};
                 return 0;
             });
         },
         false},
    };
    int run = 0;
    for (const Death& death : deaths) {
        SCOPED_TRACE(death.at);
        // A fresh drive for each run, as after a restart.
        FreshDrive("c" + std::to_string(++run), death.inRoot);
        death.arm();
        EXPECT_THROW(RunBatch(), Killed);
        journal::InjectFault(nullptr);
        files::InjectFault(nullptr);
        ASSERT_EQ(Journals().size(), 1u);

        const std::vector<std::string> said = RecoverJournals(false);
        EXPECT_EQ(IsPacked(driveC / "ROOT.EXE"), death.packed);
        EXPECT_FALSE(IsPacked(driveC / "GAMES/DOOM.EXE"));  // never reached
        ExpectEveryProgramInPlace();
        EXPECT_TRUE(Journals().empty());
        // Each file touched has its line; a program already in place needs none.
        EXPECT_EQ(said.empty(), death.packed && (std::string(death.at) == "moved back" || death.inRoot));
        for (const std::string& line : said) EXPECT_NE(line.find("C:\\ROOT.EXE"), std::string::npos) << line;
        EXPECT_TRUE(RecoverJournals(false).empty());  // nothing left to do
    }
}

TEST_F(JournalTest, TheDryRunSaysWhatRecoveryWouldDoAndTheRealOneDoesIt) {
    RunBatchDyingAt("result-checked");
    const Files before = Snapshot(root);

    const std::vector<std::string> wouldDo = RecoverJournals(true);
    EXPECT_EQ(Snapshot(root), before);
    ASSERT_EQ(wouldDo.size(), 2u);
    EXPECT_NE(wouldDo[0].find("would remove the half result " + (start / "ROOT.EXE").string()), std::string::npos);
    EXPECT_NE(wouldDo[1].find("would put the original " + (driveC / "ROOT.old").string()), std::string::npos);

    const std::vector<std::string> done = RecoverJournals(false);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_NE(done[0].find("removed the half result"), std::string::npos);
    EXPECT_NE(done[1].find("put the original"), std::string::npos);
    ExpectEveryProgramInPlace();
}

// A dry run as `zarnith --dry-run` makes it: recovery's plan first, then the walk.
struct DryRunSeen {
    std::vector<std::string> wouldPack, left, skipped;  // sorted; skipped as "PATH reason"
};

DryRunSeen DryRunNow() {
    State.Record = {};
    State.DryRun = true;
    (void)RecoverJournals(true, &State.Record.recovery);
    (void)RunProgram(RunBatchBody);
    State.DryRun = false;
    DryRunSeen seen{State.Record.wouldPack, State.Record.leftForRecovery, {}};
    for (const ProgramRecord& p : State.Record.programs)
        seen.skipped.push_back(p.dosPath + " " + std::to_string(static_cast<int>(p.reason)));
    for (auto* list : {&seen.wouldPack, &seen.left, &seen.skipped}) std::sort(list->begin(), list->end());
    return seen;
}

TEST_F(JournalTest, ADryRunAfterADeathTakesEachFileAsRecoveryWouldLeaveIt) {
    struct Case {
        const char* at;
        int dieAtResultChecked;  // the program whose check it dies at (1 = ROOT, 2 = DOOM); 0: at DOOM's move back
        std::vector<std::string> wouldPack, left;
    };
    const std::string later = " (once recovery has put it back)";
    const std::vector<Case> cases = {
        // ROOT's result made at its own name: not a program skipped for its NAME.old.
        {"ROOT's result at its own name", 1, {"C:\\GAMES\\DOOM.EXE", "C:\\ROOT.EXE" + later}, {}},
        // DOOM's result in the start folder beside DOOM's folder: no program of its own.
        {"DOOM's result in the start folder",
         2,
         {"C:\\GAMES\\DOOM.EXE" + later},
         {"C:\\DOOM.EXE: a stopped program's leftover, which recovery removes"}},
        // DOOM's checked result about to be moved back: finished, then skipped for its .old.
        {"DOOM's checked result", 0, {}, {"C:\\DOOM.EXE: recovery moves it to its place, "}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        FreshDrive("d" + std::to_string(++run), true);  // the results come into C's root
        if (c.dieAtResultChecked > 0) {
            journal::InjectFault([n = c.dieAtResultChecked](std::string_view s) mutable -> int {
                if (s == "result-checked" && --n == 0) throw Killed{};
                return 0;
            });
        } else {
            files::InjectFault([](files::Step step, const std::string&) -> int {
                if (step == files::Step::Rename) throw Killed{};
                return 0;
            });
        }
        EXPECT_THROW(RunBatch(), Killed);
        journal::InjectFault(nullptr);
        files::InjectFault(nullptr);

        const Files before = Snapshot(root);
        DryRunSeen seen = DryRunNow();
        EXPECT_EQ(Snapshot(root), before);  // nothing changed
        EXPECT_EQ(seen.wouldPack, c.wouldPack);
        ASSERT_EQ(seen.left.size(), c.left.size());
        for (std::size_t i = 0; i < c.left.size(); ++i)
            EXPECT_TRUE(seen.left[i].starts_with(c.left[i])) << seen.left[i];

        // The real recovery leaves what the dry run took: a dry run now sees the same.
        (void)RecoverJournals(false);
        const DryRunSeen after = DryRunNow();
        for (auto& path : seen.wouldPack)
            if (path.ends_with(later)) path.resize(path.size() - later.size());
        EXPECT_EQ(after.wouldPack, seen.wouldPack);
        EXPECT_TRUE(after.left.empty());
        EXPECT_EQ(after.skipped, seen.skipped);
    }
}

TEST_F(JournalTest, RecoveryRemovesLzexeTmpOnlyWhenItIsTheCompressorsOwn) {
    struct Case {
        const char* what;
        bool thereBefore;      // a file of the user's stood at LZEXE.TMP before the run
        bool originalContent;  // what stands there holds the original's content
        bool removed;
    };
    const std::vector<Case> cases = {
        {"the compressor's work file", false, false, true},
        {"the user's file, there before the run", true, false, false},
        {"a file with the original's content", false, true, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshDrive("t" + std::to_string(++run), false);
        const fs::path tmp = start / "LZEXE.TMP";
        if (c.thereBefore) std::ofstream(tmp) << "the user's own file\n";
        Mode("tmp-and-fail");
        setenv("FAKE_LZEXE_ONLY", "ROOT.EXE", 1);
        // The batch dies as its undo of ROOT's failed run begins.
        files::InjectFault([](files::Step step, const std::string&) -> int {
            if (step == files::Step::Unlink) throw Killed{};
            return 0;
        });
        journal::InjectFault([](std::string_view s) -> int {
            if (s == "closed") throw Killed{};
            return 0;
        });
        EXPECT_THROW(RunBatch(), Killed);
        journal::InjectFault(nullptr);
        files::InjectFault(nullptr);
        unsetenv("FAKE_LZEXE_ONLY");
        ASSERT_TRUE(fs::exists(tmp));
        if (c.originalContent) std::ofstream(tmp, std::ios::trunc) << DosProgram("ROOT.EXE");
        const std::string content = ReadWhole(tmp);

        const std::vector<std::string> said = RecoverJournals(false);
        EXPECT_EQ(fs::exists(tmp), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(ReadWhole(tmp), content);
        }
        EXPECT_EQ(ReadWhole(driveC / "ROOT.EXE"), DosProgram("ROOT.EXE"));
        EXPECT_TRUE(Journals().empty());
        EXPECT_EQ(said.size(), c.removed ? 1u : 0u);
        fs::remove(tmp);
    }
}

TEST_F(JournalTest, ARecordWhoseFilesChangedSinceIsLeftAloneAndNamed) {
    RunBatchDyingAt("result-checked");
    // The user edits the backup meanwhile: it no longer holds the original.
    std::ofstream(driveC / "ROOT.old", std::ios::app) << "edited";
    const Files before = Snapshot(root);

    const std::vector<std::string> said = RecoverJournals(false);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("C:\\ROOT.EXE: left alone"), std::string::npos) << said[0];
    EXPECT_EQ(Snapshot(root), before);  // nothing removed, nothing moved
    EXPECT_TRUE(Journals().empty());    // named once, then closed
}

TEST_F(JournalTest, AJournalWhoseFolderAnotherProcessHoldsIsLeftToIt) {
    RunBatchDyingAt("result-checked");
    const Files before = Snapshot(root);
    platform::state::FolderLock other;  // another open of the lock: another holder
    const files::FileId drive = files::FolderId("C:\\");
    ASSERT_TRUE(other.Acquire(drive.device, drive.inode));
    const std::vector<std::string> said = RecoverJournals(false);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is in use by another Zarnith process; left to it"), std::string::npos) << said[0];
    EXPECT_EQ(Snapshot(root), before);
    other.Release();
    EXPECT_FALSE(RecoverJournals(false).empty());
    ExpectEveryProgramInPlace();
}

TEST_F(JournalTest, ABatchKeepsTheRecordsAnEarlierProcessLeftInItsJournal) {
    const files::FileId here = files::CurrentFolder();
    const std::string name = platform::state::IdentityName(here.device, here.inode);
    {
        journal::Writer earlier;  // a record recovery could not settle yet
        earlier.Begin(name);
        ASSERT_TRUE(
            earlier.Append(earlier.NewRecord(), "started",
                           {{"dos", "C:\\OLD.EXE"}, {"path", "/gone/OLD.EXE"}, {"p.dev", "1"}, {"p.ino", "2"}}));
    }
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_TRUE(IsPacked(driveC / "ROOT.EXE"));
    std::vector<journal::Line> lines;
    ASSERT_TRUE(journal::Read(name, lines));
    const std::vector<FileRecord> open = OpenRecords(lines);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].programPath, "/gone/OLD.EXE");
}

TEST_F(JournalTest, ABatchWhoseDriveAnotherProcessHoldsIsRefusedWithOneLine) {
    platform::state::FolderLock other;
    const files::FileId drive = files::FolderId("C:\\");
    ASSERT_TRUE(other.Acquire(drive.device, drive.inode));
    const Files before = Snapshot(root);
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_TRUE(Log().empty());  // the compressor never ran
    EXPECT_EQ(platform::ReportAfterRestore(),
              "drive C: or this folder is in use by another Zarnith process; no batch was run");
    EXPECT_EQ(BatchSummary(), "");  // nothing of a batch to sum up
}

TEST_F(JournalTest, WhereNoRecordCanBeWrittenNoProgramIsGivenToTheCompressor) {
    struct Case {
        const char* what;
        std::function<void()> arm;
    };
    const std::vector<Case> cases = {
        // The state folder cannot be had at all: no lock, no journal.
        {"no state folder",
         [this] {
             std::ofstream(root / "state-file") << "x";
             setenv("XDG_STATE_HOME", (root / "state-file").c_str(), 1);
         }},
        // The journal cannot be written (a full disk).
        {"a full disk", [] { journal::InjectFault([](std::string_view) { return ENOSPC; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State.Record = {};
        c.arm();
        EXPECT_EQ(RunBatch(), 0);
        journal::InjectFault(nullptr);
        EXPECT_TRUE(Log().empty());
        EXPECT_FALSE(IsPacked(driveC / "ROOT.EXE"));
        const std::string summary = BatchSummary();
        EXPECT_NE(summary.find("skipped, the journal cannot be written"), std::string::npos) << summary;
        EXPECT_NE(summary.find("\n  C:\\ROOT.EXE\n  C:\\GAMES\\DOOM.EXE"), std::string::npos) << summary;
    }
}

TEST(JournalLines, ReadBackAsWrittenWithAnySpellingAndWithoutTornOrDamagedLines) {
    const fs::path folder = FreshTestFolder("journal-lines");
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    const std::string odd = "/a b/%20=#\n\x01\xe9.EXE";
    {
        journal::Writer writer;
        writer.Begin("j");
        EXPECT_EQ(writer.NewRecord(), 1);
        ASSERT_TRUE(writer.Append(1, "started", {{"path", odd}, {"k=", "v v"}}));
        ASSERT_TRUE(writer.Append(2, "closed", {}, false));
    }
    const fs::path file = folder / "zarnith" / "journal" / "j";
    {
        journal::Writer writer;
        writer.Begin("j");
        EXPECT_EQ(writer.NewRecord(), 3);  // numbered on from the journal's highest
    }
    std::string text = ReadWhole(file);
    const std::string intact = text;
    std::ofstream(file, std::ios::app) << "3 started path=/x #0000";  // torn: no line end
    std::vector<journal::Line> lines;
    ASSERT_TRUE(journal::Read("j", lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].record, 1);
    EXPECT_EQ(lines[0].state, "started");
    EXPECT_EQ(journal::Field(lines[0].fields, "path"), odd);
    EXPECT_EQ(journal::Field(lines[0].fields, "k="), "v v");
    EXPECT_EQ(lines[1].state, "closed");

    text = intact;
    text[text.find("started") + 1] = 'x';  // one byte changed in the first line
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(journal::Read("j", lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].state, "closed");
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
    RemoveTestFolder(folder);
}

}  // namespace
}  // namespace batchtest
