// The cost of one DOS program run in DOSBox, start to return: Exec of a program that
// prints one line, on the virtual host (no terminal in between). Prints its figures;
// the goal is under one second a run.
//
//   dos_run_bench [RUNS]
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "tests/support/virtual_host.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path root = fs::temp_directory_path() / ("zarnith-dos-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "c");
    fs::copy_file(fs::path(DOS_FIXTURES) / "ECHOTAIL.COM", root / "c" / "ECHOTAIL.COM");

    platform::VirtualHost host;
    platform::MapDrive('C', (root / "c").string());
    platform::SetStartFolder((root / "c").string());

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        GotoXY(1, 1);
        const auto start = std::chrono::steady_clock::now();
        Exec("C:\\ECHOTAIL.COM", "bench");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (DosError != 0) {
            std::fprintf(stderr, "the run failed: DosError %d (is dosbox installed?)\n", DosError);
            fs::remove_all(root);
            return 1;
        }
        seconds.push_back(took.count());
    }
    fs::remove_all(root);

    double sum = 0, least = seconds[0], most = seconds[0];
    for (double s : seconds) {
        sum += s;
        least = std::min(least, s);
        most = std::max(most, s);
    }
    const double mean = sum / static_cast<double>(seconds.size());
    std::printf("DOS program run in DOSBox (prints a line), %d runs:\n", runs);
    std::printf("  mean %.3f s   fastest %.3f s   slowest %.3f s   goal < 1.000 s: %s\n", mean, least, most,
                mean < 1.0 ? "met" : "NOT met");
    return 0;
}
