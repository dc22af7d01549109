// Exec of DOS programs in DOSBox: the screen carried in and out, the command tail, the
// exit code, the current directory, the time limit, Ctrl-C, and runs that must not start.
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/keyboard.h"
#include "platform/dos/dos_setup.h"
#include "platform/runtime/exit_chain.h"
#include "test_folder.h"
#include "test_support.h"
#include "whole_file.h"

namespace fs = std::filesystem;
using platform::VirtualHost;

namespace {

class DosBoxExecTest : public SystemTest {
protected:
    DosBoxExecTest() : root(FreshTestFolder("dosbox")), tmp("TMPDIR", (root / "tmp").string()) {
        fs::create_directories(root / "c" / "work");
        fs::create_directories(root / "tmp");
        for (const char* name : {"ECHOTAIL.COM", "HANG.COM", "GRAPHIC.COM", "ASKKEY.COM", "READKEYS.COM", "PROBE.COM",
                                 "RESIDENT.COM", "CHDIR.COM", "DOSLZ.EXE"})
            fs::copy_file(fs::path(DOS_FIXTURES) / name, root / "c" / name);
        platform::MapDrive('C', (root / "c").string());
        platform::SetStartFolder((root / "c" / "work").string());
    }
    ~DosBoxExecTest() override { RemoveTestFolder(root); }

    static std::string Row(int row) {
        std::string text = VirtualHost::RowText(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    void FillScreen(std::uint8_t attr) {
        TextAttr() = attr;
        ClrScr();
        GotoXY(1, 1);
        Write("KEEP");
    }

    // The run left nothing behind in the temporary folder.
    void ExpectNoLeftovers() {
        std::string left;
        for (const auto& entry : fs::recursive_directory_iterator(root / "tmp")) left += entry.path().string() + " ";
        EXPECT_EQ(left, "");
    }

    // The bridge's port, from the session's configuration, once it is there (0: none in 2 s).
    int BridgePort() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            for (const auto& run : fs::directory_iterator(root / "tmp", ec)) {
                std::ifstream conf(run.path() / "dosbox.conf");
                std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
                std::smatch m;
                if (std::regex_search(text, m, std::regex("port:([0-9]+)"))) return std::stoi(m[1]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }

    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // The session's private folder: one while a session runs, a new one for a new session.
    std::string SessionFolder() {
        std::string names;
        for (const auto& entry : fs::directory_iterator(root / "tmp")) names += entry.path().filename().string() + " ";
        return names;
    }

    // What PROBE.COM finds at its start: folders, video mode, largest free block.
    std::string Probe() {
        GotoXY(1, 10);
        Write(std::string(80, ' '));
        GotoXY(1, 10);
        Exec("C:\\PROBE.COM", "");
        EXPECT_EQ(DosError, 0);
        return Row(10);
    }

    fs::path root;
    ScopedEnv tmp;
};

TEST_F(DosBoxExecTest, OutputLandsAtTheCursorAndTheExitCodeComesBack) {
    FillScreen(0x1E);
    GotoXY(3, 5);
    Exec("C:\\ECHOTAIL.COM", " 5 %PATH% <a> |b \"q\"");
    ASSERT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 5);
    EXPECT_EQ(Row(1), "KEEP");
    EXPECT_EQ(Row(5), "  [ 5 %PATH% <a> |b \"q\"] BIOS");  // the tail unchanged, no shell in between
    EXPECT_EQ(VirtualHost::AttrAt(3, 5), 0x1E);            // DOS output keeps the cells' colours
    EXPECT_EQ(VirtualHost::AttrAt(27, 5), 0x4F);           // the BIOS writes its own
    EXPECT_EQ(VirtualHost::AttrAt(31, 5), 0x1E);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 6);
    // The file it writes into the current directory is in Zarnith's start folder.
    EXPECT_TRUE(fs::exists(root / "c" / "work" / "ECHOTAIL.TXT"));
    EXPECT_TRUE(host.mouseReporting());
    EXPECT_FALSE(host.childRunning());
    ExpectNoLeftovers();
}

TEST_F(DosBoxExecTest, AScrolledScreenGetsTheNewLineInDosBoxsColours) {
    FillScreen(0x1E);
    for (int row = 1; row <= 25; ++row) {
        GotoXY(1, row);
        Write(std::string(80, '.'));
    }
    GotoXY(1, 25);
    Exec("C:\\ECHOTAIL.COM", "");
    ASSERT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 0);
    EXPECT_EQ(Row(23), "................................................................................");
    EXPECT_EQ(Row(24), "[] BIOS");
    EXPECT_EQ(VirtualHost::AttrAt(1, 24), 0x1E);
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(VirtualHost::AttrAt(1, 25), 0x07);  // what DOSBox's BIOS fills a scrolled-in line with
}

TEST_F(DosBoxExecTest, AStartFolderOutsideTheDrivesIsMountedOfItsOwn) {
    struct Case {
        fs::path start;
    };
    const Case cases[] = {{root / "elsewhere"}, {root / "c" / "Long folder name"}};
    for (const auto& c : cases) {
        fs::create_directories(c.start);
        platform::SetStartFolder(c.start.string());
        Exec("C:\\ECHOTAIL.COM", "1");
        EXPECT_EQ(DosError, 0) << c.start;
        EXPECT_EQ(DosExitCode(), 1) << c.start;
        EXPECT_TRUE(fs::exists(c.start / "ECHOTAIL.TXT")) << c.start;
    }
}

TEST_F(DosBoxExecTest, RunsThatCannotBeDoneGiveDosCodesAndNothingRuns) {
    fs::create_directories(root / "d");
    fs::create_directories(root / "with\"quote");
    // A file for the argument whose folder has a twin in another case.
    fs::create_directories(root / "c" / "GAMES");
    fs::create_directories(root / "c" / "games");
    std::ofstream(root / "c" / "GAMES" / "RUN.EXE") << "MZ";
    struct Case {
        const char* what;
        char letter;  // a drive mapped for the case, 0 none
        fs::path folder;
        std::string dosbox;  // ZARNITH_DOSBOX (empty: dosbox on PATH)
        bool twin;           // echotail.com beside ECHOTAIL.COM
        const char* args;
        int code;
        std::string path = std::getenv("PATH");
    };
    const Case cases[] = {
        {"no DOSBox where ZARNITH_DOSBOX says", 0, {}, (root / "no-dosbox").string(), false, "", 11},
        {"no DOSBox on PATH", 0, {}, "", false, "", 11, (root / "d").string()},
        {"a Z: drive", 'Z', root / "d", "", false, "", 3},
        {"a folder DOSBox cannot mount", 'D', root / "with\"quote", "", false, "", 3},
        {"a case twin beside the program", 0, {}, "", true, "", 2},
        {"a case twin on the argument's path", 0, {}, "", false, "C:\\GAMES\\RUN.EXE", 2},
    };
    for (const auto& c : cases) {
        ScopedEnv dosbox("ZARNITH_DOSBOX", c.dosbox);
        ScopedEnv path("PATH", c.path);
        if (c.letter) platform::MapDrive(c.letter, c.folder.string());
        if (c.twin) fs::copy_file(root / "c" / "ECHOTAIL.COM", root / "c" / "echotail.com");
        GotoXY(1, 1);
        Exec("C:\\ECHOTAIL.COM", c.args);
        EXPECT_EQ(DosError, c.code) << c.what;
        EXPECT_EQ(DosExitCode(), 0) << c.what;
        if (c.letter) platform::UnmapDrive(c.letter);
        if (c.twin) fs::remove(root / "c" / "echotail.com");
    }
    EXPECT_FALSE(fs::exists(root / "c" / "work" / "ECHOTAIL.TXT"));
    ExpectNoLeftovers();
}

TEST_F(DosBoxExecTest, AProgramEndedFromOutsideCountsAsStopped) {
    struct Case {
        const char* what;
        std::string timeout;
        bool ctrlC;
    };
    const Case cases[] = {{"the time limit", "2", false}, {"Ctrl-C", "0", true}};
    for (const auto& c : cases) {
        ScopedEnv limit("ZARNITH_DOS_TIMEOUT", c.timeout);
        FillScreen(0x1E);
        GotoXY(1, 3);
        // Ctrl-C once the program's line is on the screen.
        bool sent = false;
        host.onPresent = [&] {
            if (c.ctrlC && !sent && Row(3) == "hanging") {
                host.ChildInputAt(host.now(), "\x03");
                sent = true;
            }
        };
        Exec("C:\\HANG.COM", "");
        host.onPresent = nullptr;
        EXPECT_EQ(sent, c.ctrlC) << c.what;
        EXPECT_EQ(DosError, 0) << c.what;  // it did start
        EXPECT_EQ(DosExitCode(), 0x100) << c.what;
        EXPECT_EQ(Row(1), "KEEP") << c.what;
        EXPECT_EQ(Row(3), "hanging") << c.what;  // shown while it ran, through the bridge
        EXPECT_FALSE(platform::Keyboard().breakPending) << c.what;
    }
    ExpectNoLeftovers();
}

TEST_F(DosBoxExecTest, TheQuestionShowsWhileItWaitsAndTakesTheKeyTyped) {
    struct Case {
        std::string typed;  // as the terminal sends it
        int exitCode;       // the character, or an extended key's scan code
        std::string shown;  // after the question
    };
    const Case cases[] = {{"y", 'y', "y"}, {"n", 'n', "n"}, {"\x1b[A", 0x48, ""}, {"\x1b[6~", 0x51, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        FillScreen(0x1E);
        GotoXY(1, 2);
        bool answered = false;
        host.onPresent = [&] {
            if (!answered && Row(2) == "Continue? (Y/N):") {
                host.ChildInputAt(host.now(), c.typed);
                answered = true;
            }
        };
        Exec("C:\\ASKKEY.COM", "");
        host.onPresent = nullptr;
        EXPECT_TRUE(answered);  // the question was on the screen before the program ended
        EXPECT_EQ(DosError, 0);
        EXPECT_EQ(DosExitCode(), c.exitCode);
        EXPECT_EQ(Row(2), "Continue? (Y/N):" + c.shown);
    }
}

// Keys typed faster than the program reads them (a paste) all arrive, in order.
TEST_F(DosBoxExecTest, AllKeysOfAPasteArriveInOrder) {
    const std::string typed = "abcdefghijklmnopqrst";
    GotoXY(1, 2);
    bool sent = false;
    host.onPresent = [&] {
        if (!sent && Row(2) == "Type:") {
            host.ChildInputAt(host.now(), typed);
            sent = true;
        }
    };
    Exec("C:\\READKEYS.COM", "");
    host.onPresent = nullptr;
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 0);  // it ended: every key came
    EXPECT_EQ(Row(2), "Type:" + typed);
}

// Another program on the machine that finds the bridge's port and knocks with a wrong
// token: it is closed, and its keys never reach the DOS program.
TEST_F(DosBoxExecTest, AConnectionWithAWrongTokenIsClosedAndItsKeysGoNowhere) {
    ScopedEnv limit("ZARNITH_DOS_TIMEOUT", "2");
    bool closed = false, found = false;
    std::thread intruder([&] {
        const int port = BridgePort();
        if (port == 0) return;
        found = true;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string knock = "0000000000000000y\x15y\x15";
            (void)!::send(fd, knock.data(), knock.size(), MSG_NOSIGNAL);
            timeval wait{3, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char byte;
            closed = ::recv(fd, &byte, 1, 0) == 0;
        }
        ::close(fd);
    });
    GotoXY(1, 2);
    Exec("C:\\ASKKEY.COM", "");
    intruder.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(closed);
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 0x100);  // still waiting for a key when the limit came
}

// Connections that knock at the bridge's port before DOSBox does and send nothing: each
// is closed within about a second (at most a few wait at once) while the program runs,
// and the run goes on.
TEST_F(DosBoxExecTest, IdleConnectionsAtTheBridgeAreClosedAndTheRunGoesOn) {
    constexpr int kIdle = 20;
    std::atomic<int> closed = 0, made = -1;
    std::thread intruder([&] {
        const int port = BridgePort();
        if (port == 0) return;
        std::vector<int> fds;
        for (int i = 0; i < kIdle; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address = Loopback(port);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS)
                fds.push_back(fd);
            else
                ::close(fd);
        }
        made = static_cast<int>(fds.size());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        std::vector<bool> done(fds.size(), false);
        while (closed < made && std::chrono::steady_clock::now() < until) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                char byte;
                if (!done[i] && ::recv(fds[i], &byte, 1, 0) <= 0 && errno != EAGAIN && errno != ENOTCONN) {
                    done[i] = true;
                    ++closed;
                }
                errno = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int fd : fds) ::close(fd);
    });
    // The program waits for its key until every idle connection is closed, or 5 seconds.
    GotoXY(1, 2);
    const auto start = std::chrono::steady_clock::now();
    bool allClosed = false, answered = false;
    host.onPresent = [&] {
        if (answered || Row(2) != "Continue? (Y/N):") return;
        allClosed = closed == made;
        if (allClosed || std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
            host.ChildInputAt(host.now(), "y");
            answered = true;
        }
    };
    Exec("C:\\ASKKEY.COM", "");
    host.onPresent = nullptr;
    intruder.join();
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 'y');
    EXPECT_EQ(made, kIdle);
    EXPECT_TRUE(allClosed);  // while the program ran
}

// A private folder whose Zarnith is gone is removed at the next start; one of a Zarnith
// that runs stays.
TEST_F(DosBoxExecTest, APrivateFolderOfAZarnithThatIsGoneIsRemoved) {
    const pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path orphan = root / "tmp" / ("zarnith-dos." + std::to_string(gone) + ".Ab12Cd");
    const fs::path alive = root / "tmp" / ("zarnith-dos." + std::to_string(::getppid()) + ".Ef34Gh");
    for (const auto& folder : {orphan, alive}) {
        fs::create_directories(folder / "dos");
        std::ofstream(folder / "dos" / "RUN.IN") << "x";
    }
    Exec("C:\\ECHOTAIL.COM", "");
    EXPECT_EQ(DosError, 0);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(alive / "dos" / "RUN.IN"));
    fs::remove_all(alive);
}

// A DOSBox too old for the launcher, or a binary that is not DOSBox: the run cannot be
// done (Invalid format, as without DOSBox), and one line says why and what to do.
TEST_F(DosBoxExecTest, ADosBoxTooOldIsNamedInOneLine) {
    struct Case {
        const char* what;
        const char* prints;
    };
    const Case cases[] = {{"an old DOSBox", "DOSBox version 0.73, copyright 2002-2009 DOSBox Team."},
                          {"no DOSBox at all", "hello"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path fake = root / (std::string("dosbox-") + (c.prints[0] == 'D' ? "old" : "other"));
        std::ofstream(fake) << "#!/bin/sh\necho '" << c.prints << "'\n";
        fs::permissions(fake, fs::perms::owner_all);
        ScopedEnv dosbox("ZARNITH_DOSBOX", fake.string());
        platform::SetNoteAfterRestore("");
        Exec("C:\\ECHOTAIL.COM", "");
        EXPECT_EQ(DosError, 11);
        const std::string note = platform::NoteAfterRestore();
        EXPECT_NE(note.find("DOSBox 0.74 or later"), std::string::npos) << note;
        EXPECT_NE(note.find("ZARNITH_DOSBOX"), std::string::npos) << note;
        EXPECT_NE(note.find(c.prints), std::string::npos) << note;
    }
    platform::SetNoteAfterRestore("");
    Exec("C:\\ECHOTAIL.COM", "");  // the real one fits
    EXPECT_EQ(DosError, 0);
    EXPECT_EQ(platform::NoteAfterRestore(), "");
    ExpectNoLeftovers();
}

TEST_F(DosBoxExecTest, AProgramThatLeavesTextModeLeavesTheScreenAndSaysWhere) {
    FillScreen(0x1E);
    GotoXY(1, 4);
    Exec("C:\\GRAPHIC.COM", "");
    ASSERT_EQ(DosError, 0);
    EXPECT_EQ(Row(1), "KEEP");
    EXPECT_NE(Row(4).find("ZARNITH_DOSBOX_WINDOW=1"), std::string::npos) << Row(4);
}

// The DOS programs of a batch share one DOSBox session, and each finds the DOS it would
// find in a new one: after a program that leaves a resident part, one that changes drive
// and folders, one that leaves text mode, one that hangs and one stopped with Ctrl-C.
TEST_F(DosBoxExecTest, InABatchEveryProgramGetsAFreshDosInOneSession) {
    fs::create_directories(root / "c" / "GAMES");
    fs::create_directories(root / "d" / "SUB");
    platform::MapDrive('D', (root / "d").string());
    ScopedEnv limit("ZARNITH_DOS_TIMEOUT", "2");
    const ProgramBatch batch;
    const std::string fresh = Probe();
    EXPECT_EQ(fresh.substr(0, 15), "C:\\WORK D:\\ 03 ") << fresh;
    const std::string session = SessionFolder();
    EXPECT_EQ(Probe(), fresh);
    EXPECT_EQ(SessionFolder(), session);  // the same session served both

    struct Case {
        const char* program;
        const char* typed;  // once the program's line shows, or nullptr
        std::uint16_t exitCode;
        bool newSession;  // the program left what only a new session undoes
    };
    const Case cases[] = {
        {"C:\\CHDIR.COM", nullptr, 0, false},       {"C:\\GRAPHIC.COM", nullptr, 0, false},
        {"C:\\RESIDENT.COM", nullptr, 0x300, true}, {"C:\\HANG.COM", nullptr, 0x100, true},  // the time limit
        {"C:\\HANG.COM", "\x03", 0x100, false},    // Ctrl-C: the launcher ends it
        {"C:\\ASKKEY.COM", "\x03", 0x100, false},  // Ctrl-C while it waits for a key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.typed ? " Ctrl-C" : ""));
        const std::string before = SessionFolder();
        FillScreen(0x07);
        GotoXY(1, 3);
        bool sent = false;
        host.onPresent = [&] {
            if (c.typed && !sent && (Row(3) == "hanging" || Row(3) == "Continue? (Y/N):")) {
                host.ChildInputAt(host.now(), c.typed);
                sent = true;
            }
        };
        Exec(c.program, "");
        host.onPresent = nullptr;
        EXPECT_EQ(sent, c.typed != nullptr);
        EXPECT_EQ(DosError, 0);
        EXPECT_EQ(DosExitCode(), c.exitCode);
        EXPECT_EQ(Probe(), fresh);
        EXPECT_EQ(SessionFolder() != before, c.newSession) << before << " / " << SessionFolder();
    }
    platform::UnmapDrive('D');
}

// Between two runs of a session the host's changes are what DOS sees: a file moved in
// under a lower-case name, one renamed, one deleted.
TEST_F(DosBoxExecTest, ARunSeesWhatTheHostChangedSinceTheLastOne) {
    fs::create_directories(root / "c" / "GAMES");
    const std::string program = ReadWhole(fs::path(DOS_FIXTURES) / "ECHOTAIL.COM");
    const auto write = [&](const fs::path& path) { std::ofstream(path, std::ios::binary) << "MZ" << program; };
    const ProgramBatch batch;
    write(root / "c" / "GAMES" / "FIRST.EXE");
    Exec("C:\\DOSLZ.EXE", "C:\\GAMES\\FIRST.EXE");
    ASSERT_EQ(DosError, 0);
    EXPECT_EQ(DosExitCode(), 0);
    EXPECT_TRUE(fs::exists(root / "c" / "GAMES" / "FIRST.OLD"));
    const std::string session = SessionFolder();

    // The host moves the packed one back, deletes the backup, brings in a.exe.
    fs::rename(root / "c" / "work" / "FIRST.EXE", root / "c" / "GAMES" / "first.exe");
    fs::remove(root / "c" / "GAMES" / "FIRST.EXE");
    fs::remove(root / "c" / "GAMES" / "FIRST.OLD");
    write(root / "c" / "GAMES" / "a.exe");
    struct Case {
        const char* file;
        const char* old;  // the backup the stand-in leaves, on the host
    };
    for (const Case& c : {Case{"C:\\GAMES\\A.EXE", "A.OLD"}, Case{"C:\\GAMES\\FIRST.EXE", "FIRST.OLD"}}) {
        SCOPED_TRACE(c.file);
        Exec("C:\\DOSLZ.EXE", c.file);
        EXPECT_EQ(DosError, 0);
        EXPECT_EQ(DosExitCode(), 0);
        EXPECT_TRUE(fs::exists(root / "c" / "GAMES" / c.old));
    }
    EXPECT_EQ(SessionFolder(), session);
}

}  // namespace
