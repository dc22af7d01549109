// What a batch says it did: for every way the compressor can end, the program's line in
// the run's log, its lines in the summary and the process's exit status.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/report.h"
#include "batch/run_log.h"
#include "batch_tree.h"
#include "errors/exit_handler.h"
#include "platform/dos/host_files.h"
#include "platform/runtime/content_hash.h"

namespace batchtest {
namespace {

namespace files = platform::files;

// The batch as the program runs it, with its way out: the log's exit procedure, the exit
// handler and the summary.
void BatchAsTheProgram() {
    InstallExitHandler();
    runlog::InstallLogExit();
    InstallBatchSummary();
    RunBatchBody();
}

class BatchRecordTest : public BatchTest {
protected:
    ~BatchRecordTest() override { files::InjectFault(nullptr); }

    // The lines of the run's log, split into fields; the header first.
    static std::vector<std::vector<std::string>> LogLines() {
        std::vector<std::vector<std::string>> lines;
        std::ifstream in(runlog::BatchLog().path());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            for (std::size_t at = 0;;) {
                const auto tab = line.find('\t', at);
                fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
                if (tab == std::string::npos) break;
                at = tab + 1;
            }
            lines.push_back(fields);
        }
        return lines;
    }

    static bool OnScreen(const std::string& text) {
        for (int row = 1; row <= 25; ++row)
            if (platform::VirtualHost::RowText(row, 1, 80).find(text) != std::string::npos) return true;
        return false;
    }

    // Copies a DOS fixture program into the test's folder, as a compressor named by its
    // host path.
    std::string DosCompressor(const char* name) {
        const fs::path path = root / name;
        fs::copy_file(fs::path(DOS_FIXTURES) / name, path);
        return path.string();
    }
};

struct Behaviour {
    const char* what;
    const char* mode;        // of the host stand-in; nullptr: a DOS compressor
    const char* dosProgram;  // the DOS fixture used as the compressor
    const char* outcome;     // the log's word
    const char* heading;     // the summary's
    std::string detail;      // after the program's path in the summary
    bool packed;
    int status;
};

TEST_F(BatchRecordTest, EveryEndingOfTheCompressorHasItsOwnWordLineAndStatus) {
    const Behaviour behaviours[] = {
        {"keeps the contract", "", nullptr, "packed", "1 program packed", "", true, 0},
        {"refuses", "refuse", nullptr, "refused", "refused by the compressor (1):", ": exit code 1", false, 0},
        {"answers Y to Do you want to stop", nullptr, "DOSLZ.EXE", "refused",
         "refused by the compressor (1):", ": exit code 1", false, 0},
        {"fails", "half-result", nullptr, "failed", "failed compressions (1):", ": exit code 1; original in place",
         false, 1},
        {"hangs into the time limit", nullptr, "HANG.COM", "timed out",
         "timed out (ZARNITH_DOS_TIMEOUT) (1):", ": original in place", false, 1},
        {"fills the disk", "disk-full", nullptr, "disk full",
         "disk full (1):", ": the current folder's disk has no room for the result; original in place", false, 1},
        {"is stopped", "slow", nullptr, "stopped", "stopped by Ctrl-C (1):", ": original in place", false, 1},
    };
    ScopedEnv limit("ZARNITH_DOS_TIMEOUT", "1");
    for (const Behaviour& b : behaviours) {
        SCOPED_TRACE(b.what);
        ResetProgram();
        runlog::ResetBatchLog();
        fs::remove_all(driveC / "GAMES");
        // DOSLZ asks its question for a program that holds the word EXEPACK.
        const fs::path program = File("GAMES/EXEPACK.EXE");
        const std::string original = ReadWhole(program);
        State.DriveLetter = 'C';
        State.ModeSetting = "quick";
        State.DelaySetting = "NO ";
        State.DeleteOldMark = State.ExecuteMark = " ";
        State.CompressorCommand = b.dosProgram ? DosCompressor(b.dosProgram) : std::string(FAKE_LZEXE);
        if (b.mode) Mode(b.mode);
        if (std::string(b.what) == "fills the disk")
            files::InjectFault(
                [](files::Step step, const std::string&) { return step == files::Step::Room ? ENOSPC : 0; });
        bool typed = false;
        host.onPresent = [&] {
            if (typed || !host.childRunning()) return;
            if (std::string(b.what) == "is stopped")
                host.ChildInputAt(host.now(), "\x03");
            else if (b.dosProgram && OnScreen("Do you want to stop ? (Y/N):"))
                host.ChildInputAt(host.now(), "y");
            else
                return;
            typed = true;
        };

        const int status = RunAsProgram(BatchAsTheProgram);
        host.onPresent = nullptr;
        files::InjectFault(nullptr);
        fs::remove(root / (b.dosProgram ? b.dosProgram : "none"));

        EXPECT_EQ(status, b.status);
        EXPECT_EQ(IsPacked(program), b.packed);
        if (!b.packed) {
            EXPECT_EQ(ReadWhole(program), original);
        }

        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0][0], "time");
        ASSERT_EQ(lines[1].size(), 14u);
        const auto& line = lines[1];
        EXPECT_EQ(line[1], "C:\\GAMES\\EXEPACK.EXE");
        EXPECT_EQ(line[2], program.string());
        EXPECT_EQ(line[3], b.outcome);
        EXPECT_EQ(line[5], std::to_string(original.size()));
        EXPECT_EQ(line[7], platform::HashOf(original));
        if (b.packed) {
            EXPECT_EQ(line[6], std::to_string(original.size() + std::string(kPackedMarker).size()));
            EXPECT_EQ(line[8], platform::HashOf(original + kPackedMarker));
            EXPECT_EQ(line[9], "0");
            EXPECT_EQ(line[11], "EXEPACK.old");
            EXPECT_EQ(line[12], "kept");
        } else {
            EXPECT_EQ(line[8], "");
            EXPECT_EQ(line[12], "");
        }
        // An exit code only where the compressor ended on its own.
        const bool endedOnItsOwn = std::string(b.outcome) != "timed out" && std::string(b.outcome) != "stopped";
        EXPECT_EQ(line[9].empty(), !endedOnItsOwn) << line[9];
        EXPECT_FALSE(line[10].empty());  // the seconds it took

        const std::string summary = platform::SummaryAfterRestore();
        EXPECT_NE(summary.find("zarnith: " + std::string(b.heading)), std::string::npos) << summary;
        const std::string programLine = b.packed ? ": " + line[5] + " -> " + line[6] : b.detail;
        EXPECT_NE(summary.find("\n  C:\\GAMES\\EXEPACK.EXE" + programLine + "\n"), std::string::npos) << summary;
        EXPECT_TRUE(summary.ends_with("\nzarnith: log: " + runlog::BatchLog().path())) << summary;
        unsetenv("FAKE_LZEXE_MODE");
    }
}

// Short where it is short: a heading, one line per program, the log.
TEST_F(BatchRecordTest, ASummaryOfThreePackedProgramsIsAHeadingThreeLinesAndTheLog) {
    File("A.EXE");
    File("B/B.EXE");
    File("B/C.EXE");
    InstallBatchSummary();
    EXPECT_EQ(RunBatch(), 0);
    const std::string summary = platform::SummaryAfterRestore();
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 4) << summary;
    EXPECT_TRUE(summary.starts_with("zarnith: 3 programs packed, ")) << summary;
    EXPECT_NE(summary.find("\n  C:\\B\\C.EXE: "), std::string::npos) << summary;
}

// A backup the compressor wrote as NAME.OLD keeps that spelling, in the log and in the
// summary's list of backups the delete could not erase.
TEST_F(BatchRecordTest, ABackupKeepsTheSpellingTheCompressorGaveIt) {
    State.CompressorCommand = DosCompressor("DOSLZ.EXE");
    File("RO.EXE");
    DeleteAutomatically();
    // The backup cannot be erased: the delete sees a read-only file.
    host.onPresent = [&] {
        if (fs::exists(driveC / "RO.OLD"))
            fs::permissions(driveC / "RO.OLD",
                            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
    };
    InstallBatchSummary();
    EXPECT_EQ(RunBatch(), 0);
    host.onPresent = nullptr;
    ASSERT_TRUE(fs::exists(driveC / "RO.OLD"));
    ASSERT_EQ(State.Record.programs.size(), 1u);
    EXPECT_EQ(State.Record.programs[0].backup, "C:\\RO.OLD");
    EXPECT_EQ(State.Record.programs[0].fate, BackupFate::NotDeleted);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][11], "RO.OLD");
    EXPECT_EQ(lines[1][12], "not deleted: read-only");
    EXPECT_NE(platform::SummaryAfterRestore().find(
                  "zarnith: backups the delete could not erase (1):\n  C:\\RO.OLD: read-only"),
              std::string::npos);
}

TEST_F(BatchRecordTest, ExecuteAutomaticallyWithoutAFirstChoiceAnswerSaysWhyNothingRan) {
    struct Case {
        const char* delay;
        bool said;  // the summary says why nothing ran
    };
    for (const Case c : {Case{"NO ", true}, Case{"ASK", false}}) {
        SCOPED_TRACE(c.delay);
        ResetProgram();
        runlog::ResetBatchLog();
        fs::remove_all(driveC / "A.EXE");
        fs::remove_all(driveC / "A.old");
        File("A.EXE", true);
        State.DriveLetter = 'C';
        State.CompressorCommand = FAKE_LZEXE;
        State.ModeSetting = "quick";
        State.DeleteOldMark = " ";
        State.ExecuteMark = State.ExecuteAutoMark = State.ExecuteAskMark = " ";
        ExecuteAutomatically();
        State.DelaySetting = c.delay;
        host.Keys(std::string(8, '\r'));  // CONTINUE where the question comes
        InstallBatchSummary();
        EXPECT_EQ(RunBatch(), 0);
        const std::string summary = platform::SummaryAfterRestore();
        EXPECT_EQ(summary.find("zarnith: Execute Automatically ran no program") != std::string::npos, c.said)
            << summary;
        EXPECT_EQ(State.Record.executed, c.said ? 0 : 1);
    }
}

}  // namespace
}  // namespace batchtest

namespace batchtest {
namespace {

// The logs of the last runs are kept, and an older one while a program it packed still
// stands as its run left it; the others go.
TEST_F(BatchRecordTest, OldLogsGoUnlessAnUndoCouldStillActOnThem) {
    const fs::path logs = stateHome / "zarnith" / "logs";
    fs::create_directories(logs);
    const std::string header =
        "time\tdos_path\thost_path\toutcome\tdetail\tbytes_before\tbytes_after\thash_before\thash_after\texit_code\t"
        "seconds\tbackup\tbackup_fate\tdrive_folder\n";
    const fs::path standing = File("KEPT.EXE"), changed = File("GONE.EXE");
    auto line = [&](const fs::path& program, const std::string& hashAfter) {
        const std::string size = std::to_string(fs::file_size(program));
        return "t\tC:\\X.EXE\t" + program.string() + "\tpacked\t\t1\t" + size + "\th\t" + hashAfter +
               "\t0\t0.1\tX.old\tkept\t" + driveC.string() + "\n";
    };
    // Run 0 packed a program that still stands as it left it; run 1 one changed since.
    for (int run = 0; run < 26; ++run) {
        char name[32];
        std::snprintf(name, sizeof name, "20260101T0000%02d.000000Z-1.tsv", run);
        std::string text = header;
        if (run == 0) text += line(standing, platform::HashOf(ReadWhole(standing)));
        if (run == 1) text += line(changed, platform::HashOf("what the run left, changed since"));
        std::ofstream(logs / name) << text;
    }
    runlog::PruneLogs();
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(logs)) kept.push_back(entry.path().filename().string());
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), runlog::kRunsKept + 1);
    EXPECT_EQ(kept[0], "20260101T000000.000000Z-1.tsv");
    EXPECT_EQ(kept[1], "20260101T000006.000000Z-1.tsv");  // the 20 newest from here
}

}  // namespace
}  // namespace batchtest
