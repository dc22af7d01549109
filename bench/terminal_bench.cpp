// Terminal benchmark (not a test): what an idle polling loop costs, and what a one-cell
// repaint sends, both measured on the probe program in a pseudo-terminal.
//
//   zarnith_terminal_bench [seconds]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pty_harness.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (seconds < 1) seconds = 3;

    // 1. KeyPressed over and over with nothing else, for the whole time.
    {
        e2e::Options o;
        o.program = TERMINAL_PROBE;
        o.env = {{"ZARNITH_PROBE", "poll"}};
        e2e::PtyProgram app(o);
        app.WaitForQuiet(200ms);
        auto start = std::chrono::steady_clock::now();
        // Reads the terminal meanwhile, so that the probe never blocks on its output.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) app.Drain(100);
        app.SendKeys("x");
        auto status = app.WaitForExit();
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!status) {
            std::puts("polling loop: the probe did not end");
            return 1;
        }
        std::printf("polling loop: %.3f s of CPU in %.2f s = %.2f%% of a core\n", app.CpuSeconds(), wall,
                    100.0 * app.CpuSeconds() / wall);
    }

    // 2. A repaint that changes one cell.
    {
        e2e::Options o;
        o.program = TERMINAL_PROBE;
        o.env = {{"ZARNITH_PROBE", "onecell"}};
        e2e::PtyProgram app(o);
        if (!app.WaitForText(1, 1, "Probe") || !app.WaitForQuiet(300ms)) {
            std::puts("one-cell repaint: the probe did not draw its frame");
            return 1;
        }
        std::size_t frame = app.BytesReceived();
        std::size_t worst = 0;
        for (char key : std::string("xyzXYZ")) {
            std::size_t before = app.BytesReceived();
            app.SendKeys(std::string(1, key));
            if (!app.WaitForText(40, 12, std::string(1, key)) || !app.WaitForQuiet(200ms)) {
                std::puts("one-cell repaint: the cell did not change");
                return 1;
            }
            worst = std::max(worst, app.BytesReceived() - before);
        }
        app.SendKeys("q");
        app.WaitForExit();
        std::printf("first frame: %zu bytes; one-cell repaint: at most %zu bytes\n", frame, worst);
    }
    return 0;
}
