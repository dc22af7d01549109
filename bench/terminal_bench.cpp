// Terminal benchmark (not a test): what an idle polling loop costs, what a one-cell
// repaint, a coloured ClrScr and the banner's rise send (the probe program), and what the
// first options screen of zarnith sends, each in a pseudo-terminal (xterm-256color).
//
//   zarnith_terminal_bench [seconds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

    // 3. A ClrScr in blue over the probe's frame, then the banner drawn and risen.
    {
        e2e::Options o;
        o.program = TERMINAL_PROBE;
        o.env = {{"ZARNITH_PROBE", "screens"}};
        e2e::PtyProgram app(o);
        if (!app.WaitForText(1, 1, "Probe") || !app.WaitForQuiet(300ms)) {
            std::puts("screens: the probe did not draw its frame");
            return 1;
        }
        std::size_t before = app.BytesReceived();
        app.SendKeys("x");
        if (!app.WaitFor([&] { return app.RowText(1, 1, 5) == "     "; }) || !app.WaitForQuiet(300ms)) {
            std::puts("screens: the screen was not cleared");
            return 1;
        }
        std::size_t clear = app.BytesReceived() - before;
        before = app.BytesReceived();
        app.SendKeys("x");
        if (!app.WaitForText(2, 1, "╔") || !app.WaitForQuiet(300ms)) {
            std::puts("screens: the banner did not rise");
            return 1;
        }
        std::size_t rise = app.BytesReceived() - before;
        app.SendKeys("q");
        app.WaitForExit();
        std::printf("coloured ClrScr: %zu bytes; banner drawn and risen: %zu bytes\n", clear, rise);
    }

    // 4. zarnith's first options screen, from start-up to the waiting options screen.
    {
        namespace fs = std::filesystem;
        fs::path dir = fs::temp_directory_path() / ("zarnith-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        std::ofstream(dir / "LZEXE.EXE") << "compressor";
        std::ofstream(dir / "zarsetup.cnf") << "# settings\r\nc:\\lzexe.exe\r\nASK\r\nslow\r\n";
        std::size_t bytes = 0;
        bool shown = false;
        {
            e2e::Options o;
            o.cwd = dir.string();
            e2e::PtyProgram app(o);
            shown = app.WaitForText(54, 23, "START WORKING") && app.WaitForQuiet(500ms);
            bytes = app.BytesReceived();
        }
        fs::remove_all(dir);
        if (!shown) {
            std::puts("first options screen: zarnith did not show it");
            return 1;
        }
        std::printf("first options screen, rise included: %zu bytes\n", bytes);
    }
    return 0;
}
