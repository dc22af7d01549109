// What Exec adds to starting and ending a host program: Exec of the no-op compressor on
// the virtual host (its pseudo-terminal, group, supervision; no terminal of Zarnith's in
// between) beside posix_spawn and waitpid of the same program, turn about, so that both
// see the same machine. Prints medians; no goal of its own, it shows where
// the batch benchmark's per-program cost goes.
//
//   zarnith_host_run_bench [RUNS]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "tests/support/virtual_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const fs::path root = fs::temp_directory_path() / ("zarnith-host-run-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "c");
    // The compressor finds no file and ends at once: only the start and the end are timed.
    const std::string program = NOOP_PACK, argument = "C:\\NONE.EXE";

    platform::VirtualHost host;
    platform::MapDrive('C', (root / "c").string());
    platform::SetStartFolder((root / "c").string());

    // One of each in turn, each timed alone: the medians leave out the runs that waited
    // for a core.
    std::vector<double> execs, spawns;
    for (int i = 0; i < runs; ++i) {
        GotoXY(1, 1);
        auto start = Clock::now();
        Exec(program, argument, PathOrigin::NamedByUser);
        execs.push_back(Microseconds(Clock::now() - start));
        if (DosError != 0) {
            std::fprintf(stderr, "the run failed: DosError %d\n", DosError);
            return 1;
        }

        char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        start = Clock::now();
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0 ||
            waitpid(pid, &status, 0) != pid) {
            std::fprintf(stderr, "posix_spawn failed\n");
            return 1;
        }
        spawns.push_back(Microseconds(Clock::now() - start));
    }
    fs::remove_all(root);
    const double exec = Median(execs), spawn = Median(spawns);
    std::printf("no-op compressor, medians of %d runs each:\n", runs);
    std::printf("  Exec %.1f us   posix_spawn+waitpid %.1f us   Exec adds %.1f us a program\n", exec, spawn,
                exec - spawn);
    return 0;
}
