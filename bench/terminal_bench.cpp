// Terminal benchmark (not a test): Zarnith's own screens in a pseudo-terminal
// (xterm-256color): what its first options screen sends, what the idle options screen
// costs (CPU and wake-ups a second), and what one click on a check box sends.
//
//   zarnith_terminal_bench [seconds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "pty_harness.h"

namespace {

// What /proc tells of a process: CPU seconds so far and the times it went to sleep and
// was woken (voluntary context switches) or was taken off the CPU (involuntary ones).
struct ProcessFigures {
    double cpuSeconds = 0;
    long wakeUps = 0;
    long preempted = 0;
};

ProcessFigures Read(int pid) {
    ProcessFigures f;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    f.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) f.wakeUps = std::stol(line.substr(24));
        if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) f.preempted = std::stol(line.substr(27));
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (seconds < 1) seconds = 5;

    fs::path dir = fs::temp_directory_path() / ("zarnith-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "LZEXE.EXE") << "compressor";
    std::ofstream(dir / "zarsetup.cnf") << "# settings\r\nc:\\lzexe.exe\r\nASK\r\nslow\r\n";
    int failed = 0;
    {
        e2e::Options o;
        o.cwd = dir.string();
        e2e::PtyProgram app(o);

        // 1. From start-up to the waiting options screen, the banner's rise included.
        if (!app.WaitForText(54, 23, "START WORKING") || !app.WaitForQuiet(500ms)) {
            std::puts("first options screen: zarnith did not show it");
            failed = 1;
        } else {
            std::printf("first options screen, rise included: %zu bytes\n", app.BytesReceived());

            // 2. The options screen waiting for a click, for the whole time.
            const ProcessFigures before = Read(app.pid());
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) app.Drain(100);
            const ProcessFigures after = Read(app.pid());
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpu = after.cpuSeconds - before.cpuSeconds;
            std::printf(
                "idle options screen: %.3f s of CPU in %.2f s = %.2f%% of a core; "
                "%.1f wake-ups a second (%ld in all, %ld preempted)\n",
                cpu, wall, 100.0 * cpu / wall, static_cast<double>(after.wakeUps - before.wakeUps) / wall,
                after.wakeUps - before.wakeUps, after.preempted - before.preempted);

            // 3. One click on the mark of "Delete .old Files": the mark, the Ask choice and
            // what the repaint changes.
            const std::size_t bytesBefore = app.BytesReceived();
            app.Click(6, 15);
            if (!app.WaitForText(6, 15, "X") || !app.WaitForText(6, 17, "*") || !app.WaitForQuiet(500ms)) {
                std::puts("check-box click: the mark did not change");
                failed = 1;
            } else {
                std::printf("one check-box click: %zu bytes\n", app.BytesReceived() - bytesBefore);
            }
        }
    }
    fs::remove_all(dir);
    return failed;
}
