// The batch against find: Zarnith's own cost per program, beside
//     find DRIVE -iname '*.exe' -exec noop_pack {} \;
// with the same no-op compressor (noop_pack.c), for 199 programs spread over folders
// and 199 in one folder; and how soon the first of 5,000 programs in one folder reaches
// the compressor. Zarnith runs in a pseudo-terminal that the harness drains, in quick
// mode with the delay "NO " and no options, started outside its drive C.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Numbered(const char* prefix, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", prefix, n);
    return name;
}

// count programs F001.EXE ... in `folders` folders (0: all in the root).
void MakeTree(const fs::path& drive, int count, int folders) {
    fs::remove_all(drive);
    fs::create_directories(drive);
    for (int i = 1; i <= count; ++i) {
        fs::path folder = drive;
        if (folders > 0) folder = drive / Numbered("D", i % folders) / (i % 3 == 0 ? "SUB" : "");
        fs::create_directories(folder);
        std::ofstream(folder / (Numbered("F", i) + ".EXE"), std::ios::binary) << DosProgram(Numbered("F", i));
    }
}

int CountPacked(const fs::path& drive) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(drive))
        if (e.path().extension() == ".old" && fs::exists(fs::path(e.path()).replace_extension(".EXE"))) ++n;
    return n;
}

double TimeFind(const fs::path& drive, const fs::path& out) {
    fs::create_directories(out);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(out.c_str()) != 0) _exit(127);
        execlp("find", "find", drive.c_str(), "-iname", "*.exe", "-exec", NOOP_PACK, "{}", ";", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return Seconds(Clock::now() - start);
}

// Starts Zarnith on drive, presses START WORKING; returns the program once the batch
// is under way, and the time of the click.
struct Run {
    std::unique_ptr<e2e::PtyProgram> app;
    Clock::time_point clicked;
};

Run StartBatch(const fs::path& drive, const fs::path& startFolder) {
    fs::create_directories(startFolder);
    std::ofstream(startFolder / "zarsetup.cnf") << NOOP_PACK << "\r\nNO \r\nquick\r\n";
    Run run;
    run.app = std::make_unique<e2e::PtyProgram>(
        e2e::Options{.cwd = startFolder.string(), .env = {{"ZARNITH_DRIVE_C", drive.string()}}});
    if (!run.app->WaitForText(54, 23, "START WORKING") || !run.app->WaitForQuiet()) {
        std::fprintf(stderr, "the options screen did not come\n");
        std::exit(1);
    }
    run.clicked = Clock::now();
    run.app->Click(54, 23);
    return run;
}

// Wall time from START WORKING to the end; cpu gets the processor time of Zarnith and the programs it ran.
double TimeZarnith(const fs::path& drive, const fs::path& startFolder, double& cpu) {
    Run run = StartBatch(drive, startFolder);
    if (!run.app->WaitForExit(std::chrono::minutes(5))) {
        std::fprintf(stderr, "the batch did not end\n");
        std::exit(1);
    }
    cpu = run.app->CpuSeconds();
    return Seconds(Clock::now() - run.clicked);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

// zarnith_batch_bench [RUNS] [--no-large]: the figures are medians over RUNS runs (3 when
// none is given), as the machine may be busy with other work.
int main(int argc, char** argv) {
    int runs = 3;
    bool large = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-large") == 0)
            large = false;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    const fs::path base = fs::temp_directory_path() / ("zarnith-batch-bench-" + std::to_string(getpid()));
    constexpr int kPrograms = 199;
    std::printf(
        "per program, no-op compressor, %d programs, medians of %d runs (net: less a run with none; cpu: "
        "Zarnith's and the compressor's)\n",
        kPrograms, runs);
    std::printf("%-22s %8s %11s %9s %7s %9s %9s\n", "tree", "find ms", "zarnith ms", "net ms", "ratio", "cpu ms",
                "in place");

    // Zarnith's cost that does not depend on the programs: the same run on an empty drive.
    MakeTree(base / "empty", 0, 0);
    std::vector<double> fixeds, fixedCpus;
    for (int run = 0; run < runs; ++run) {
        double cpu = 0;
        fixeds.push_back(TimeZarnith(base / "empty", base / "start-empty", cpu));
        fixedCpus.push_back(cpu);
    }
    const double fixed = Median(fixeds), fixedCpu = Median(fixedCpus);

    for (int folders : {20, 0}) {
        const std::string label = folders ? "199 over 20 folders" : "199 in one folder";
        std::vector<double> finds, wholes, cpus, ratios;
        int packed = kPrograms;
        for (int run = 0; run < runs; ++run) {
            MakeTree(base / "find", kPrograms, folders);
            finds.push_back(TimeFind(base / "find", base / "find-out") / kPrograms);
            MakeTree(base / "zarnith", kPrograms, folders);
            double cpu = 0;
            wholes.push_back(TimeZarnith(base / "zarnith", base / "start", cpu));
            cpus.push_back(cpu);
            ratios.push_back((wholes.back() - fixed) / kPrograms / finds.back());
            packed = std::min(packed, CountPacked(base / "zarnith"));
            fs::remove_all(base / "find-out");
            fs::remove_all(base / "start");
        }
        const double find = Median(finds), whole = Median(wholes);
        const double zarnith = whole / kPrograms, net = (whole - fixed) / kPrograms;
        std::printf("%-22s %8.2f %11.2f %9.2f %7.2f %9.2f %5d/%d\n", label.c_str(), find * 1e3, zarnith * 1e3,
                    net * 1e3, Median(ratios), (Median(cpus) - fixedCpu) / kPrograms * 1e3, packed, kPrograms);
    }
    std::printf("fixed cost of a run (start, empty walk, end): %.0f ms\n", fixed * 1e3);
    if (!large) {
        fs::remove_all(base);
        return 0;
    }

    // 5,000 programs in one folder: from START WORKING to the first compressor run.
    constexpr int kLarge = 5000;
    MakeTree(base / "large", kLarge, 0);
    Run run = StartBatch(base / "large", base / "start-large");
    const fs::path first = base / "large" / "F001.old";
    while (!fs::exists(first) && Clock::now() - run.clicked < std::chrono::seconds(30)) usleep(1000);
    std::printf("%d programs in one folder: the first reaches the compressor after %.0f ms\n", kLarge,
                Seconds(Clock::now() - run.clicked) * 1e3);
    run.app.reset();
    fs::remove_all(base);
    return 0;
}
