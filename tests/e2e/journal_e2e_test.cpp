// Every way out of a running batch leaves each program at its own name, packed or
// original: SIGTERM, SIGHUP, SIGQUIT and Ctrl-C while the compressor runs, at slow mode's
// pause and at the workwindow's Delete question; and after SIGKILL at those moments,
// `zarnith --recover`, or the next start, puts each in place. Zarnith runs outside drive C, so the packed
// program has a real way back from the start folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

// FailedThenSlowPause: the slow-mode pause after ROOT's compression failed.
// CompressorWritesTmp: the compressor has its work in LZEXE.TMP, the original untouched.
enum class Moment { CompressorRuns, CompressorWritesTmp, SlowPause, FailedThenSlowPause, DeleteQuestion };

bool WhileTheCompressorRuns(Moment moment) {
    return moment == Moment::CompressorRuns || moment == Moment::CompressorWritesTmp;
}
constexpr int kCtrlC = 0;  // typed, not sent as a signal

struct Way {
    int signo;
    Moment moment;
};

std::string Name(const ::testing::TestParamInfo<Way>& info) {
    const char* signal = info.param.signo == SIGTERM   ? "Term"
                         : info.param.signo == SIGHUP  ? "Hup"
                         : info.param.signo == SIGQUIT ? "Quit"
                         : info.param.signo == SIGKILL ? "Kill"
                                                       : "CtrlC";
    const char* moment = info.param.moment == Moment::CompressorRuns        ? "WhileTheCompressorRuns"
                         : info.param.moment == Moment::CompressorWritesTmp ? "WhileTheCompressorWritesLzexeTmp"
                         : info.param.moment == Moment::SlowPause           ? "AtTheSlowPause"
                         : info.param.moment == Moment::FailedThenSlowPause ? "AtTheSlowPauseAfterAFailure"
                                                                            : "AtTheDeleteQuestion";
    return std::string(signal) + moment;
}

const char* const kPrograms[] = {"ROOT", "GAMES/DOOM"};

class WayOut : public ::testing::Test {
protected:
    WayOut() {
        base = FreshTestFolder("e2e-wayout");
        drive = base / "c";
        home = base / "home";
        fs::create_directories(drive / "GAMES");
        fs::create_directories(home);
        fs::copy_file(FAKE_LZEXE, drive / "LZEXE.EXE");
        for (const char* name : kPrograms)
            std::ofstream(drive / (std::string(name) + ".EXE"), std::ios::binary) << DosProgram(name);
    }
    ~WayOut() override { RemoveTestFolder(base); }

    e2e::Options StartOptions(Moment moment) const {
        const bool slow = moment == Moment::SlowPause || moment == Moment::FailedThenSlowPause;
        e2e::WriteSettings(home, {.mode = slow ? "slow" : "quick"});
        e2e::Options options{.cwd = home.string(), .env = {{"ZARNITH_DRIVE_C", drive.string()}}};
        if (WhileTheCompressorRuns(moment)) {
            options.env.push_back({"FAKE_LZEXE_MODE", moment == Moment::CompressorRuns ? "hang" : "tmp-and-hang"});
            options.env.push_back({"FAKE_LZEXE_ONLY", "ROOT.EXE"});
        }
        if (moment == Moment::FailedThenSlowPause) {
            options.env.push_back({"FAKE_LZEXE_MODE", "half-result"});  // exit code 1, a half result
            options.env.push_back({"FAKE_LZEXE_ONLY", "ROOT.EXE"});
        }
        return options;
    }

    // START WORKING, with Delete .old Files (asking) for the Delete question; then waits
    // for the moment.
    static void RunUntil(e2e::PtyProgram& app, Moment moment) {
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        if (moment == Moment::DeleteQuestion) {
            app.Click(6, 15);
            ASSERT_TRUE(app.WaitForText(5, 15, "[X]"));
        }
        app.Click(54, 23);
        if (moment == Moment::DeleteQuestion) {
            // LZEXE.EXE comes first: skipped, but asked about all the same. KEEP.
            ASSERT_TRUE(app.WaitForTextAnywhere("Delete LZEXE.old ?"));
            ASSERT_TRUE(app.WaitForQuiet());
            app.SendKeys(e2e::keys::Down);
            app.SendKeys(e2e::keys::Enter);
        }
        const char* shown = WhileTheCompressorRuns(moment)     ? "LZSTAND: working"
                            : moment != Moment::DeleteQuestion ? "Press Anykey to continue..."
                                                               : "Delete ROOT.old ?";
        ASSERT_TRUE(app.WaitForTextAnywhere(shown));
        ASSERT_TRUE(app.WaitForQuiet());
    }

    // Each program at its own name, packed (its .old the original) or original (no
    // .old); nothing left in the start folder; no journal left.
    void ExpectEveryProgramInPlace() const {
        for (const char* name : kPrograms) {
            SCOPED_TRACE(name);
            const std::string original = DosProgram(name);
            const std::string content = ReadWhole(drive / (std::string(name) + ".EXE"));
            const fs::path backup = drive / (std::string(name) + ".old");
            if (content == original + kPackedMarker) {
                EXPECT_EQ(ReadWhole(backup), original);
            } else {
                EXPECT_EQ(content, original);
                EXPECT_FALSE(fs::exists(backup));
            }
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(home)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"zarsetup.cnf"});
        EXPECT_EQ(Journals(), 0);
    }

    static int Journals() {
        const fs::path folder = fs::path(e2e::StateHome()) / "zarnith" / "journal";
        if (!fs::exists(folder)) return 0;
        return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path base, drive, home;
};

class EveryWayOut : public WayOut, public ::testing::WithParamInterface<Way> {};

TEST_P(EveryWayOut, LeavesEachProgramAtItsOwnName) {
    const Way way = GetParam();
    e2e::PtyProgram app(StartOptions(way.moment));
    RunUntil(app, way.moment);
    if (HasFatalFailure()) return;

    if (way.signo != kCtrlC) {
        app.Signal(way.signo);
        const auto status = app.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + way.signo);  // ended by the signal, as before
    } else if (WhileTheCompressorRuns(way.moment)) {
        // Ctrl-C ends the compressor only: ROOT is put back and the batch goes on, and
        // the run ends with status 1, as ROOT was stopped.
        app.SendKeys(e2e::keys::CtrlC);
        const auto status = app.WaitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(IsPacked(drive / "GAMES/DOOM.EXE"));
    } else {
        // At Zarnith's own pauses Ctrl-C is Ctrl-Break: the error box, then the end.
        app.SendKeys(e2e::keys::CtrlC);
        ASSERT_TRUE(app.WaitForTextAnywhere("Control-Break was pressed"));
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitForExit().has_value());
    }
    EXPECT_TRUE(app.TerminalRestored());
    if (WhileTheCompressorRuns(way.moment)) {
        // The summary names ROOT as stopped, never as skipped, and by what really stopped it.
        const std::string& out = app.Transcript();
        const std::string by = way.signo == kCtrlC    ? "Ctrl-C"
                               : way.signo == SIGHUP  ? "a signal (SIGHUP: the terminal went away)"
                               : way.signo == SIGTERM ? "a signal (SIGTERM)"
                                                      : "a signal (SIGQUIT)";
        EXPECT_NE(out.find("zarnith: skipped, on the skip list (1):\r\n  C:\\LZEXE.EXE\r\n"), std::string::npos);
        EXPECT_NE(out.find("zarnith: stopped by " + by + " (1):\r\n  C:\\ROOT.EXE"), std::string::npos);
        EXPECT_EQ(out.find("stopped by Ctrl-C") == std::string::npos, way.signo != kCtrlC);
    }
    if (way.moment == Moment::FailedThenSlowPause) {
        // A failed compression, whatever ends the batch at the pause: no move back was due.
        const std::string& out = app.Transcript();
        EXPECT_NE(out.find("zarnith: failed compressions (1):\r\n  C:\\ROOT.EXE: exit code 1; "), std::string::npos);
        EXPECT_EQ(out.find("zarnith: stopped by"), std::string::npos);
    }
    // A result checked is finished (packed); one still being made, or failed, is undone.
    EXPECT_EQ(IsPacked(drive / "ROOT.EXE"),
              !WhileTheCompressorRuns(way.moment) && way.moment != Moment::FailedThenSlowPause);
    ExpectEveryProgramInPlace();
}

std::vector<Way> AllWays() {
    std::vector<Way> ways;
    for (int signo : {SIGTERM, SIGHUP, SIGQUIT, kCtrlC})
        for (Moment moment : {Moment::CompressorRuns, Moment::CompressorWritesTmp, Moment::SlowPause,
                              Moment::FailedThenSlowPause, Moment::DeleteQuestion})
            ways.push_back({signo, moment});
    return ways;
}

INSTANTIATE_TEST_SUITE_P(SignalsAndCtrlC, EveryWayOut, ::testing::ValuesIn(AllWays()), Name);

// After SIGKILL at a moment, recovery by `zarnith --recover` or by the next start of the
// options screen (left at once with ESC): the same files either way.
struct Kill {
    Moment moment;
    bool byStart;
};

class AfterSigkill : public WayOut, public ::testing::WithParamInterface<Kill> {};

TEST_P(AfterSigkill, RecoveryPutsEachProgramInItsPlace) {
    const Kill kill = GetParam();
    {
        e2e::PtyProgram app(StartOptions(kill.moment));
        RunUntil(app, kill.moment);
        if (HasFatalFailure()) return;
        app.Signal(SIGKILL);
        ASSERT_EQ(app.WaitForExit(), 128 + SIGKILL);
    }
    EXPECT_EQ(Journals(), 1);

    setenv("ZARNITH_DRIVE_C", drive.string().c_str(), 1);  // for the dry run's walk
    const auto dry = e2e::RunWithoutTerminal(e2e::kZarnithBinary, {"--dry-run"});
    unsetenv("ZARNITH_DRIVE_C");
    std::string said;
    if (kill.byStart) {
        e2e::PtyProgram app(StartOptions(Moment::SlowPause));
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        app.SendKeys(e2e::keys::Esc);
        ASSERT_EQ(app.WaitForExit(), 0);
        EXPECT_TRUE(app.TerminalRestored());
        said = app.Transcript();
    } else {
        const auto recovered = e2e::RunWithoutTerminal(e2e::kZarnithBinary, {"--recover"});
        EXPECT_EQ(recovered.status, 0);
        said = recovered.err;
    }
    // The program in hand: undone before its result was checked, finished after. The
    // compressor's LZEXE.TMP goes with the rest of its work.
    const bool undone = WhileTheCompressorRuns(kill.moment);
    EXPECT_EQ(IsPacked(drive / "ROOT.EXE"), !undone);
    ExpectEveryProgramInPlace();
    // The dry run counts the programs as recovery leaves them: ROOT once, DOOM once.
    const std::string wouldPack = undone ? "would pack (2):" : "would pack (1):";
    EXPECT_NE(dry.out.find("zarnith: " + wouldPack), std::string::npos) << dry.out;
    if (kill.moment == Moment::DeleteQuestion) {
        EXPECT_EQ(said.find("C:\\ROOT.EXE: "), std::string::npos) << said;  // in place already: only closed
    } else {
        EXPECT_NE(said.find("C:\\ROOT.EXE: "), std::string::npos) << said;
        EXPECT_NE(dry.out.find("C:\\ROOT.EXE: would "), std::string::npos) << dry.out;
        // What recovery would do comes first, before the walk's lists.
        EXPECT_LT(dry.out.find("C:\\ROOT.EXE: would "), dry.out.find("would pack")) << dry.out;
    }
    // A second recovery finds nothing to do.
    EXPECT_EQ(e2e::RunWithoutTerminal(e2e::kZarnithBinary, {"--recover"}).err, "");
}

std::string KillName(const ::testing::TestParamInfo<Kill>& info) {
    return Name({Way{SIGKILL, info.param.moment}, info.index}) + (info.param.byStart ? "ThenAStart" : "ThenRecover");
}

INSTANTIATE_TEST_SUITE_P(EachState, AfterSigkill,
                         ::testing::Values(Kill{Moment::CompressorRuns, false},
                                           Kill{Moment::CompressorWritesTmp, false}, Kill{Moment::SlowPause, false},
                                           Kill{Moment::DeleteQuestion, false}, Kill{Moment::CompressorRuns, true},
                                           Kill{Moment::SlowPause, true}),
                         KillName);

}  // namespace
