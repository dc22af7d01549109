// Shared fixture of the in-process tests: a fresh virtual host, program state and DOS state.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "batch/run_log.h"
#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/runtime/exit_chain.h"
#include "test_folder.h"
#include "tests/support/virtual_host.h"

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SystemTest : public ::testing::Test {
protected:
    SystemTest() {
        ResetProgram();
        platform::ResetDos();
    }
    ~SystemTest() override { RemoveTestFolder(stateHome); }

    // The program as at load: its state, the mouse module, the exit chain and the console;
    // the drive table stays. Also between the cases of one test.
    static void ResetProgram() {
        ResetProgramState();
        runlog::ResetBatchLog();
        ResetMouseModule();
        platform::ResetExitChain();
        platform::ResetConsole();
    }

    // Runs body as the whole program would run; returns the final exit code.
    static int RunAsProgram(void (*body)()) { return RunProgram(body); }

    // Zarnith's state folder (the logs of runs) is the test's own, removed at its end.
    const std::filesystem::path stateHome = FreshTestFolder("state");
    ScopedEnv privateState{"XDG_STATE_HOME", stateHome.string()};

    platform::VirtualHost host;  // installs itself with a fresh console
};

// A SystemTest whose drives are folders below a fresh temporary folder of its own, removed
// with everything in it at the end.
class TempDriveTest : public SystemTest {
protected:
    TempDriveTest() : root(FreshTestFolder(SuiteTag())) {}
    ~TempDriveTest() override { RemoveTestFolder(root); }

    // Below root: the folder itself for an empty name.
    std::filesystem::path Below(const std::filesystem::path& folder) const {
        return folder.empty() ? root : root / folder;
    }
    // Maps a drive letter to a folder below root, made if it is missing; its host path.
    std::filesystem::path MapDriveTo(char letter, const std::filesystem::path& folder = {}) {
        const std::filesystem::path path = Below(folder);
        std::filesystem::create_directories(path);
        platform::MapDrive(letter, path.string());
        return path;
    }
    void StartIn(const std::filesystem::path& folder = {}) { platform::SetStartFolder(Below(folder).string()); }

    const std::filesystem::path root;

private:
    static std::string SuiteTag() {
        std::string tag = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
        for (char& c : tag)
            if (c == '/') c = '-';
        return tag;
    }
};
// A figure the system reads from the machine (a disk's free space), checked against the
// machine's own: other programs change it at any moment, also up and down again while the
// system reads it, so the two are compared only in a round in which the machine's figure
// stood still around the read. takeFigure runs the system and returns the figure it read;
// readMachine reads the machine's. Gives the pair (taken, machine's) of the first round
// with a still machine and an equal figure, else of the last round.
template <class TakeFigure, class ReadMachine>
std::pair<long long, long long> FigureAgainstStillMachine(TakeFigure takeFigure, ReadMachine readMachine,
                                                          int rounds = 100) {
    std::pair<long long, long long> last{0, 1};
    for (int i = 0; i < rounds; ++i) {
        const long long before = readMachine();
        const long long taken = takeFigure();
        const long long after = readMachine();
        last = {taken, after};
        if (before == after && taken == after) break;
    }
    return last;
}
