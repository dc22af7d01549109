// Exec of real host programs in a pseudo-terminal: output into the console model, keys
// to the program, and the DOS codes of programs that cannot start.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console/keyboard.h"
#include "platform/dos/dos_setup.h"
#include "platform/programs/child_group.h"
#include "platform/programs/internal/pty_screen.h"
#include "platform/runtime/dos_errors.h"
#include "test_process.h"
#include "test_support.h"

namespace fs = std::filesystem;
using platform::VirtualHost;

namespace {

// Host programs are named as the user names the compressor.
constexpr PathOrigin kUser = PathOrigin::NamedByUser;

class DosExecTest : public TempDriveTest {
protected:
    DosExecTest() {
        fs::create_directories(root / "c" / "bin");
        MapDriveTo('C', "c");
        MapDriveTo('D', "d");
        StartIn(fs::path("c") / "bin");
    }

    static std::string Row(int row) {
        std::string text = VirtualHost::RowText(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

TEST_F(DosExecTest, OutputGoesOnAtTheCursorInTheCurrentColours) {
    GotoXY(1, 1);
    Write("KEEP");
    TextAttr() = 0x1E;
    GotoXY(5, 10);
    Exec("/bin/echo", "hello   world", kUser);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(Row(10), "    hello world");  // split on blanks
    EXPECT_EQ(VirtualHost::AttrAt(5, 10), 0x1E);
    EXPECT_EQ(Row(1), "KEEP");
    EXPECT_EQ(Row(11), "");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 11);
    EXPECT_TRUE(host.mouseReporting());
    EXPECT_GT(host.presents(), 0);
}

TEST_F(DosExecTest, OutputPastTheLastRowScrollsTheScreen) {
    GotoXY(1, 1);
    Write("FIRST");
    GotoXY(1, 2);
    Write("SECOND");
    GotoXY(1, 25);
    Exec("/bin/echo", "last", kUser);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(Row(1), "SECOND");
    EXPECT_EQ(Row(24), "last");
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(WhereY(), 25);
}

TEST_F(DosExecTest, TerminalColoursBecomeDosAttributes) {
    TextAttr() = 0x17;
    GotoXY(1, 3);
    Exec("/usr/bin/printf", "\\033[31mR\\033[1;34mB\\033[0mD\\033[7mV\\033[0;48;5;196mX\\a", kUser);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(host.bells(), 1);
    EXPECT_EQ(Row(3), "RBDVX");
    EXPECT_EQ(VirtualHost::AttrAt(1, 3), 0x14);  // red on the colours in force
    EXPECT_EQ(VirtualHost::AttrAt(2, 3), 0x19);  // bold blue is light blue
    EXPECT_EQ(VirtualHost::AttrAt(3, 3), 0x17);  // the terminal's defaults
    EXPECT_EQ(VirtualHost::AttrAt(4, 3), 0x71);  // reversed
    EXPECT_EQ(VirtualHost::AttrAt(5, 3), 0x47);  // a 256-colour red, nearest DOS red
}

// The program starts with Zarnith's signal mask (nothing of what is blocked while it is
// being started), SIGPIPE back at its default whatever Zarnith itself does with it, and
// every signal Zarnith set at its default; what Zarnith was given ignored (nohup) is
// passed on.
TEST_F(DosExecTest, TheProgramGetsZarnithsSignalMaskAndTheSignalsZarnithSetAtTheirDefaults) {
    sigset_t usr2, before;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &before), 0);
    const auto oldPipe = signal(SIGPIPE, SIG_IGN);
    const auto oldHup = signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    platform::SetSignalHandling(SIGUSR1, SIG_IGN, 0);
    platform::SetSignalHandling(SIGWINCH, SIG_IGN, 0);
    GotoXY(1, 1);
    Exec("/bin/grep", "-E ^Sig(Blk|Ign) /proc/self/status", kUser);
    platform::SetSignalHandling(SIGWINCH, SIG_DFL, 0);
    platform::SetSignalHandling(SIGUSR1, SIG_DFL, 0);
    signal(SIGHUP, oldHup);
    signal(SIGPIPE, oldPipe);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(Row(1), "SigBlk: 0000000000000800");  // SIGUSR2 only
    ASSERT_EQ(Row(2).substr(0, 7), "SigIgn:");
    const unsigned long ignored = std::stoul(Row(2).substr(8), nullptr, 16);
    const auto bit = [](int signo) { return 1ul << (signo - 1); };
    EXPECT_EQ(ignored & (bit(SIGPIPE) | bit(SIGUSR1) | bit(SIGWINCH)), 0u) << Row(2);
    EXPECT_NE(ignored & bit(SIGHUP), 0u) << Row(2);
}

TEST(DosChildColours, NearestAttributes) {
    struct Case {
        int fg, bg;
        bool bold, blink, reverse;
        std::uint8_t attr;
    };
    const Case cases[] = {
        {-1, -1, false, false, false, 0x4E},  // defaults: the start attribute
        {2, -1, false, false, false, 0x42},
        {3, 6, false, false, false, 0x36},    // ANSI yellow is brown, cyan is cyan
        {11, 12, false, false, false, 0x1E},  // a bright background loses its brightness
        {1, -1, true, false, false, 0x4C},
        {9, -1, true, false, false, 0x4C},
        {-1, -1, false, true, false, 0xCE},
        {7, 0, false, false, true, 0x70},
        {231, 16, false, false, false, 0x0F},  // xterm white on xterm black
        {256 + 0x00AA00, -1, false, false, false, 0x42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AttributeFor(c.fg, c.bg, c.bold, c.blink, c.reverse, 0x4E), c.attr) << c.fg << "/" << c.bg;
}

TEST_F(DosExecTest, TypedKeysReachTheProgram) {
    GotoXY(1, 5);
    host.ChildInputAt(host.now(), "key\r\x04");
    Exec("/bin/cat", "", kUser);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(Row(5), "key");  // the terminal's echo
    EXPECT_EQ(Row(6), "key");  // what cat read and wrote back
}

// Ctrl-C goes to the program as SIGINT; a second one within two seconds ends its whole
// group, also a program that ignores SIGINT and what it started. Neither is Zarnith's break.
TEST_F(DosExecTest, CtrlCGoesToTheProgramAndASecondOneEndsItsGroup) {
    const fs::path pidFile = root / "grandchild.pid";
    auto script = [&](const std::string& name, const std::string& body) {
        const fs::path path = root / "c" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    struct Case {
        const char* what;
        std::string program;
        const char* typed;
        std::uint16_t exitCode;
    };
    const Case cases[] = {
        {"one Ctrl-C",
         script("obeys", "trap 'echo interrupted; exit 3' INT\necho ready\nwhile :; do sleep 0.05; done\n"), "\x03", 3},
        {"two Ctrl-C",
         script("ignores", "trap '' INT\nsleep 30 & echo $! > " + pidFile.string() + "\necho ready\nwait\n"),
         "\x03\x03", 0x100},
    };
    for (const auto& c : cases) {
        bool sent = false;
        host.onPresent = [&] {
            if (!sent && (Row(1) == "ready" || Row(2) == "ready")) {
                host.ChildInputAt(host.now(), c.typed);
                sent = true;
            }
        };
        GotoXY(1, 1);
        ClrScr();
        Exec(c.program, "", kUser);
        host.onPresent = nullptr;
        EXPECT_TRUE(sent) << c.what;
        EXPECT_EQ(DosError, 0) << c.what;
        EXPECT_EQ(DosExitCode(), c.exitCode) << c.what;
        EXPECT_FALSE(platform::Keyboard().breakPending) << c.what;
    }
    // The ignoring script's background sleep went with its group (gone, or a zombie that
    // its new parent has yet to reap).
    std::ifstream in(pidFile);
    int grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ProcessGone(grandchild)) << ProcessState(grandchild);
}

// Zarnith leaving a run on an error (the console gone, a run-time error unwinding) takes
// the child with it instead of waiting for it.
TEST_F(DosExecTest, LeavingARunOnAnErrorEndsTheChild) {
    const fs::path pidFile = root / "child.pid";
    const fs::path program = root / "c" / "waits";
    std::ofstream(program) << "#!/bin/sh\necho $$ > " << pidFile.string() << "\nexec sleep 30\n";
    fs::permissions(program, fs::perms::owner_all);
    struct ConsoleGone {};
    host.onPresent = [&] {
        if (fs::exists(pidFile) && fs::file_size(pidFile) > 0) throw ConsoleGone{};
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Exec(program.string(), "", kUser), ConsoleGone);
    host.onPresent = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    int child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child)));  // ended and reaped
    EXPECT_TRUE(host.mouseReporting());
}

// Programs share one pseudo-terminal while they leave it as a new one: whatever the last
// program did to it (modes, size, a stopped output, keys it did not read) is gone for the
// next, which still leads a session of its own with the terminal as its controlling one.
TEST_F(DosExecTest, EachProgramGetsItsTerminalAsNew) {
    const fs::path leads = root / "c" / "leads";
    std::ofstream(leads) << "#!/bin/sh\nset -- $(cut -d' ' -f1,5,6,8 /proc/$$/stat)\n"
                            "[ $1 = $2 ] && [ $1 = $3 ] && [ $1 = $4 ] && echo leads\n";
    fs::permissions(leads, fs::perms::owner_all);
    // Screen rows 1-8 of `stty -a`, as a new terminal shows them.
    auto settings = [&] {
        ClrScr();
        GotoXY(1, 1);
        Exec("/usr/bin/stty", "-a", kUser);
        std::string shown;
        for (int row = 1; row <= 8; ++row) shown += Row(row) + "\n";
        return shown;
    };
    const std::string fresh = settings();
    ASSERT_NE(fresh.find("rows 25; columns 80"), std::string::npos) << fresh;
    struct Case {
        const char* what;
        std::string program, args, typed;  // the first program, and keys typed while it runs
    };
    const Case cases[] = {
        {"modes and size", "/usr/bin/stty", "raw -echo -isig intr ^X rows 10 cols 40", ""},
        {"output stopped", "/bin/sleep", "0.3", "\x13"},
        {"keys not read", "/bin/sleep", "0.3", "left over\r"},
        {"a program of its own session", leads.string(), "", ""},
    };
    for (const auto& c : cases) {
        ClrScr();
        GotoXY(1, 20);
        if (!c.typed.empty()) host.ChildInputAt(host.now(), c.typed);
        Exec(c.program, c.args, kUser);
        EXPECT_EQ(DosError, 0) << c.what;
        EXPECT_EQ(settings(), fresh) << c.what;
        GotoXY(1, 20);
        Exec("/usr/bin/timeout", "0.3 /bin/cat", kUser);  // shows what waits for it to read
        EXPECT_EQ(Row(20) + Row(21), "") << c.what;
        GotoXY(1, 22);
        Exec(leads.string(), "", kUser);
        EXPECT_EQ(Row(22), "leads") << c.what;
    }
}

// What a program leaves running outside its group may write on after the program ended:
// none of it shows while the next program runs.
TEST_F(DosExecTest, OutputAfterAProgramEndedNeverReachesTheNext) {
    const fs::path pidFile = root / "writer.pid";
    const fs::path program = root / "c" / "leaves";
    std::ofstream(program) << "#!/bin/sh\n/usr/bin/setsid /bin/sh -c 'echo $$ > " << pidFile.string()
                           << "; sleep 0.3; echo LATE; sleep 0.3; echo LATE' &\n"
                           << "while [ ! -s " << pidFile.string() << " ]; do sleep 0.01; done\necho started\n";
    fs::permissions(program, fs::perms::owner_all);
    GotoXY(1, 1);
    Exec(program.string(), "", kUser);
    EXPECT_EQ(Row(1), "started");
    GotoXY(1, 3);
    Exec("/bin/sleep", "1", kUser);
    GotoXY(1, 5);
    Exec("/bin/echo", "next", kUser);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row).find("LATE"), std::string::npos) << row;
    EXPECT_EQ(Row(5), "next");
    int writer = 0;
    std::ifstream(pidFile) >> writer;
    ASSERT_GT(writer, 0);
    EXPECT_TRUE(ProcessGone(writer));
}

TEST_F(DosExecTest, ProgramsRunInTheStartFolderWithTheDriveTable) {
    GotoXY(1, 1);
    Exec("/bin/pwd", "", kUser);
    EXPECT_EQ(Row(1), (root / "c" / "bin").string());
    GotoXY(1, 2);
    Exec("/usr/bin/printenv", "ZARNITH_DRIVE_D", kUser);
    EXPECT_EQ(Row(2), (root / "d").string());

    // A DOS path to a host program, relative to the current directory.
    fs::copy_file("/bin/echo", root / "c" / "bin" / "echo");
    GotoXY(1, 3);
    Exec("ECHO", "dos path");
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(Row(3), "dos path");
}

TEST_F(DosExecTest, PathAndArgumentTextAreCutAndTheWordsGoStraightToTheProgram) {
    fs::copy_file("/bin/echo", root / "c" / "bin" / "echo");
    // 79 characters name ECHO; the 80th would make it a name that is not there.
    std::string path = "C:\\BIN\\";
    while (path.size() < 75) path += ".\\";
    path += "ECHOX";
    ASSERT_EQ(path.size(), 80u);
    const std::string tail(121, 'y');
    struct Case {
        std::string args, shown;
    };
    const Case cases[] = {
        {"$HOME;  *  'a'|x", "$HOME; * 'a'|x"},        // split on blanks, no shell in between
        {"a12 " + tail + "cut", "a12 " + tail + "c"},  // 126 characters reach it
    };
    int row = 1;
    for (const auto& c : cases) {
        GotoXY(1, row);
        Exec(path, c.args);
        EXPECT_EQ(DosError, 0);
        std::string shown = Row(row) + Row(row + 1);
        EXPECT_EQ(shown, c.shown);
        row += 2;
    }
}

// The compressor's path is the user's: a host path is not cut at 79 characters.
TEST_F(DosExecTest, AProgramPathTheUserNamesIsNotCut) {
    const fs::path folder = root / std::string(120, 'h');
    fs::create_directories(folder);
    fs::copy_file("/bin/echo", folder / "echo");
    GotoXY(1, 4);
    Exec((folder / "echo").string(), "long", kUser);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(Row(4), "long");
    Exec((folder / "echo").string(), "long", PathOrigin::Built);
    EXPECT_EQ(DosError, dos_error::PathNotFound) << "built, the same text is a DOS path on drive C";
}

TEST_F(DosExecTest, ProgramsThatCannotStartGiveDosCodes) {
    auto make = [&](const std::string& rel, const std::string& content, fs::perms perms) {
        std::ofstream(root / rel, std::ios::binary) << content;
        fs::permissions(root / rel, perms);
    };
    const auto rwx = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    make("c/plain.exe", "#!/bin/echo\n", fs::perms::owner_read | fs::perms::owner_write);
    make("c/dos.exe", std::string("MZ\x90\x00", 4) + std::string(60, '\0'), rwx);
    make("c/noformat", "just text, no interpreter line\n", rwx);
    ::mkfifo((root / "fifo").c_str(), 0755);
    const std::string fifo = (root / "fifo").string();
    struct Case {
        std::string path;
        PathOrigin origin;
        int code;
    };
    const auto built = PathOrigin::Built;
    const Case cases[] = {
        {"C:\\MISSING.EXE", built, 2}, {"C:\\NOPE\\RUN.EXE", built, 3}, {"Q:\\RUN.EXE", built, 3},
        {"C:\\PLAIN.EXE", built, 5},   {"C:\\BIN", built, 5},           {"C:\\DOS.EXE", built, 11},
        {"C:\\NOFORMAT", built, 11},   {"/nonexistent/run", kUser, 2},  {fifo, kUser, 5},
        {"[:\\RUN.EXE", built, 3},   // a letter outside A-Z is no drive
        {"/usr/bin/env", built, 3},  // a built path is a DOS path: \USR is not on drive C
        {"/bin/true", built, 2},     // ... and \BIN\TRUE is not there
    };
    ScopedEnv noDosBox("ZARNITH_DOSBOX", (root / "no-dosbox").string());  // DOS.EXE: no engine to run it
    GotoXY(7, 7);
    for (const auto& c : cases) {
        Exec(c.path, "", c.origin);
        EXPECT_EQ(DosError, c.code) << c.path;
    }
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(WhereX(), 7);
    EXPECT_TRUE(host.mouseReporting());
}

}  // namespace
