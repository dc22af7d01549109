// DOS programs in DOSBox: what a run costs and what waiting costs. Prints its figures:
//   - one run of a program that prints a line, alone (a DOSBox of its own): start to return;
//   - a batch of RUNS programs through Zarnith (quick, delay "NO ") with a compute-bound DOS
//     compressor (BUSYLZ.EXE, 39 M instructions a run), click to exit, against the same
//     runs from one .BAT in one plain DOSBox, the same mount, with the best of several
//     cycles settings: goal at most 1.5 times;
//   - DOSBox's processor time while a program waits for a key, and while the session
//     waits for its next program: goal at most 10% of a core.
//
//   zarnith_dos_run_bench [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_lzexe_marker.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "pty_harness.h"
#include "tests/support/virtual_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s (is dosbox installed?)\n", what);
    std::exit(1);
}

// A drive with the compressor at C:\LZEXE.EXE (skipped by the walk) and count programs
// in C:\GAMES.
void MakeDrive(const fs::path& drive, int count) {
    fs::remove_all(drive);
    fs::create_directories(drive / "GAMES");
    fs::copy_file(fs::path(BUSYLZ), drive / "LZEXE.EXE");
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        std::ofstream(drive / "GAMES" / (std::string(name) + ".EXE"), std::ios::binary) << DosProgram(name);
    }
}

// Processor seconds a process has used so far.
double CpuOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(at + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return 0;
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The DOSBox this process started, or 0.
pid_t DosBoxChild() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(dosbox)") == std::string::npos) continue;
        if (std::atoi(text.c_str() + close + 4) == ::getpid()) return static_cast<pid_t>(std::atoi(name.c_str()));
    }
    return 0;
}

double OneRun(const fs::path& root, platform::VirtualHost&) {
    fs::copy_file(fs::path(DOS_FIXTURES) / "ECHOTAIL.COM", root / "c" / "ECHOTAIL.COM",
                  fs::copy_options::overwrite_existing);
    platform::MapDrive('C', (root / "c").string());
    platform::SetStartFolder((root / "c").string());
    std::vector<double> seconds;
    for (int i = 0; i < 5; ++i) {
        GotoXY(1, 1);
        const auto start = Clock::now();
        Exec("C:\\ECHOTAIL.COM", "bench");
        if (DosError != 0) Fail("the run failed");
        seconds.push_back(Seconds(Clock::now() - start));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Click to exit of a batch over the drive.
double ThroughZarnith(const fs::path& drive, const fs::path& tmp) {
    std::ofstream(drive / "zarsetup.cnf") << "c:\\lzexe.exe\r\nNO \r\nquick\r\n";
    e2e::PtyProgram app({.cwd = drive.string(), .env = {{"TMPDIR", tmp.string()}}});
    if (!app.WaitForText(54, 23, "START WORKING") || !app.WaitForQuiet()) Fail("the options screen did not come");
    const auto clicked = Clock::now();
    app.Click(54, 23);
    if (!app.WaitForExit(std::chrono::minutes(5))) Fail("the batch did not end");
    return Seconds(Clock::now() - clicked);
}

// Start to end of one DOSBox that runs the compressor on every program from a .BAT.
double FromOneBat(const fs::path& drive, const fs::path& tmp, int count, const std::string& core,
                  const std::string& cycles) {
    std::ofstream bat(drive / "RUNALL.BAT", std::ios::binary);
    for (int i = 1; i <= count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "C:\\LZEXE.EXE C:\\GAMES\\F%03d.EXE\r\n", i);
        bat << line;
    }
    bat.close();
    const fs::path conf = tmp / "bat.conf";
    std::ofstream(conf) << "[sdl]\nfullscreen=false\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                           "[cpu]\ncore="
                        << core << "\ncycles=" << cycles
                        << "\n[mixer]\nnosound=true\n"
                           "[speaker]\npcspeaker=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
                           "[midi]\nmpu401=none\n[dos]\nkeyboardlayout=none\n"
                           "[autoexec]\n@echo off\nmount c \""
                        << drive.string() << "\"\nc:\ncall RUNALL.BAT\nexit\n";
    const std::string home = (tmp / "home").string();
    fs::create_directories(home);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        ::execlp("dosbox", "dosbox", "-conf", conf.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the plain DOSBox failed");
    return took;
}

// DOSBox's share of a core over a few seconds while the session waits: for a key
// (ASKKEY.COM's question) and for its next program.
void Waiting(const fs::path& root, platform::VirtualHost& host, double& forKey, double& forProgram) {
    fs::copy_file(fs::path(DOS_FIXTURES) / "ASKKEY.COM", root / "c" / "ASKKEY.COM",
                  fs::copy_options::overwrite_existing);
    constexpr double kWatch = 3.0;
    const ProgramBatch batch;
    bool answered = false;
    host.onPresent = [&] {
        std::string row = platform::VirtualHost::RowText(2);
        if (answered || row.rfind("Continue? (Y/N):", 0) != 0) return;
        const pid_t dosbox = DosBoxChild();
        const double before = CpuOf(dosbox);
        std::this_thread::sleep_for(std::chrono::duration<double>(kWatch));
        forKey = (CpuOf(dosbox) - before) / kWatch;
        host.ChildInputAt(host.now(), "y");
        answered = true;
    };
    GotoXY(1, 2);
    Exec("C:\\ASKKEY.COM", "");
    host.onPresent = nullptr;
    if (DosError != 0 || !answered) Fail("the question did not come");
    const pid_t dosbox = DosBoxChild();
    const double before = CpuOf(dosbox);
    std::this_thread::sleep_for(std::chrono::duration<double>(kWatch));
    forProgram = (CpuOf(dosbox) - before) / kWatch;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path root = fs::temp_directory_path() / ("zarnith-dos-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "c");
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

    platform::VirtualHost host;
    const double one = OneRun(root, host);
    double forKey = 0, forProgram = 0;
    Waiting(root, host, forKey, forProgram);

    const fs::path drive = root / "drive";
    MakeDrive(drive, runs);
    const double zarnith = ThroughZarnith(drive, root / "tmp");
    struct Setting {
        const char* core;
        const char* cycles;
        double seconds = 0;
    };
    std::vector<Setting> settings = {{"auto", "max"},
                                     {"auto", "fixed 100000"},
                                     {"dynamic", "max"},
                                     {"dynamic", "fixed 200000"},
                                     {"dynamic", "fixed 400000"},
                                     {"dynamic", "fixed 800000"}};
    for (auto& s : settings) {
        MakeDrive(drive, runs);
        s.seconds = FromOneBat(drive, root / "tmp", runs, s.core, s.cycles);
    }
    fs::remove_all(root);

    std::printf("DOS programs in DOSBox:\n");
    std::printf("  one run alone (a program that prints a line, its own DOSBox): %.3f s\n", one);
    std::printf("  %d runs of a compute-bound DOS compressor (39 M instructions each), whole batch:\n", runs);
    const Setting* best = &settings[0];
    for (const auto& s : settings) {
        std::printf("    one .BAT in one plain DOSBox, core=%-7s cycles=%-13s %6.2f s  (%.3f s a run)\n", s.core,
                    s.cycles, s.seconds, s.seconds / runs);
        if (s.seconds < best->seconds) best = &s;
    }
    const double ratio = zarnith / best->seconds;
    std::printf("    through Zarnith (quick, delay NO)                          %6.2f s  (%.3f s a run)\n", zarnith,
                zarnith / runs);
    std::printf("    ratio to the best .BAT: %.2fx   goal <= 1.5x: %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
    std::printf("  DOSBox while a program waits for a key: %.1f%% of a core   goal <= 10%%: %s\n", forKey * 100,
                forKey <= 0.10 ? "met" : "NOT met");
    std::printf("  DOSBox while the session waits for its next program: %.1f%% of a core   goal <= 10%%: %s\n",
                forProgram * 100, forProgram <= 0.10 ? "met" : "NOT met");
    return 0;
}
