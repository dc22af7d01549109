// DOS programs in DOSBox's window (ZARNITH_DOSBOX_WINDOW=1) on a display of Xvfb's: the
// window shows, keys typed into it reach the program, the exit code comes back, the runs of
// a batch keep one window, and the time limit ends the windowed DOSBox. Needs Xvfb, xdotool
// and xwd; a failed test leaves a screenshot of the display in build/Testing/Temporary.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_setup.h"
#include "platform/programs/internal/dosbox_run.h"
#include "test_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;
using platform::VirtualHost;

namespace {

std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        const std::string candidate = rest.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Runs a tool to its end (at most 20 s): its exit status and what it printed.
struct ToolResult {
    int status = -1;
    std::string out;
};
ToolResult Tool(std::vector<std::string> args) {
    ToolResult result;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[256];
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() >= until || ::poll(&fd, 1, 100) < 0) break;
        if (fd.revents == 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (pid > 0) {
        if (std::chrono::steady_clock::now() >= until) ::kill(pid, SIGKILL);
        ::waitpid(pid, &result.status, 0);
    }
    return result;
}

class DosBoxWindowTest : public SystemTest {
protected:
    DosBoxWindowTest() : root(FreshTestFolder("dosbox-window")), tmp("TMPDIR", (root / "tmp").string()) {
        fs::create_directories(root / "c");
        fs::create_directories(root / "tmp");
        for (const char* name : {"ASKKEY.COM", "HANG.COM"})
            fs::copy_file(fs::path(DOS_FIXTURES) / name, root / "c" / name);
        platform::MapDrive('C', (root / "c").string());
        platform::SetStartFolder((root / "c").string());
    }
    ~DosBoxWindowTest() override {
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
        RemoveTestFolder(root);
    }

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd"})
            if (OnPath(tool).empty())
                GTEST_SKIP() << "needs Xvfb, xdotool and xwd: apt-get install xvfb xdotool x11-apps";
        // Xvfb picks a free display and writes its number to the pipe once it takes clients.
        // -noreset: it is not reset when its last client leaves (a tool of the test), or a
        // DOSBox that connects during the reset fails to open the display and quits.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        xvfb = ::fork();
        if (xvfb == 0) {
            ::close(ready[0]);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char c;
        pollfd fd{ready[0], POLLIN, 0};
        while (::poll(&fd, 1, 30000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
        display.emplace("DISPLAY", ":" + number);
    }

    void TearDown() override {
        if (!HasFailure() || !fs::exists(root / "shot.xwd")) return;
        const fs::path pictures = ZARNITH_TEST_PICTURES;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path stem = pictures / (std::string(info->test_suite_name()) + "." + info->name());
        std::error_code ec;
        fs::create_directories(pictures, ec);
        fs::copy_file(root / "shot.xwd", stem.string() + ".xwd", fs::copy_options::overwrite_existing, ec);
        if (!OnPath("convert").empty()) Tool({"convert", stem.string() + ".xwd", stem.string() + ".png"});
        std::cerr << "screenshot: " << stem.string() << ".xwd\n";
    }

    // The display as it is now, kept for the log should the test fail.
    void Shot() { Tool({"xwd", "-root", "-silent", "-out", (root / "shot.xwd").string()}); }

    // The ids of DOSBox's windows that show on the display.
    static std::string Windows() { return Tool({"xdotool", "search", "--onlyvisible", "--name", "^DOSBox"}).out; }

    static std::string Row(int row) {
        std::string text = VirtualHost::RowText(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    fs::path root;
    ScopedEnv tmp;
    ScopedEnv window{"ZARNITH_DOSBOX_WINDOW", "1"};
    ScopedEnv limit{"ZARNITH_DOS_TIMEOUT", "60"};
    std::optional<ScopedEnv> display;
    pid_t xvfb = 0;
};

// Two runs of a batch: each asks its question in the window, where the key is typed (not
// in Zarnith's terminal); each ends with that key as its exit code, in the same window.
TEST_F(DosBoxWindowTest, KeysTypedIntoTheWindowReachTheProgramAndItsExitCodeComesBack) {
    const ProgramBatch batch;
    std::string firstWindow;
    for (const char* key : {"y", "n"}) {
        SCOPED_TRACE(key);
        ClrScr();
        GotoXY(1, 2);
        std::string shown;
        host.onPresent = [&] {
            // The question is there (it shows in Zarnith's screen too): type into the window.
            if (!shown.empty() || Row(2) != "Continue? (Y/N):") return;
            shown = Windows();
            Shot();
            const std::string id = shown.substr(0, shown.find('\n'));
            if (!id.empty()) Tool({"xdotool", "windowfocus", "--sync", id, "key", key});
        };
        Exec("C:\\ASKKEY.COM", "");
        host.onPresent = nullptr;
        EXPECT_NE(shown, "") << "the question never showed in a window";
        EXPECT_EQ(DosError, 0);
        EXPECT_EQ(DosExitCode(), key[0]);
        EXPECT_EQ(Row(2), std::string("Continue? (Y/N):") + key);
        if (firstWindow.empty()) firstWindow = shown;
        EXPECT_EQ(shown, firstWindow);  // one session, one window, for the batch
    }
}

// A program that never ends: the time limit ends it and its window, and the run counts as
// stopped.
TEST_F(DosBoxWindowTest, TheTimeLimitEndsTheWindowedDosBox) {
    ScopedEnv shortLimit("ZARNITH_DOS_TIMEOUT", "2");
    GotoXY(1, 3);
    std::string shown;
    host.onPresent = [&] {
        if (shown.empty() && Row(3) == "hanging") {
            shown = Windows();
            Shot();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    Exec("C:\\HANG.COM", "");
    const auto took = std::chrono::steady_clock::now() - start;
    host.onPresent = nullptr;
    EXPECT_NE(shown, "") << "the program never showed in a window";
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 0x100);
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_EQ(Windows(), "");  // DOSBox is gone with its window
    EXPECT_FALSE(platform::dosbox::SessionRunning());
}

}  // namespace
