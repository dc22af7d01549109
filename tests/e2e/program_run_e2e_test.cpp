// Child programs in a terminal, as a user meets them: a DOS compressor run in DOSBox that
// talks to the user, a silent slow one whose announcement must show, Ctrl-Z, a resize and
// Zarnith's own end while one runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_lzexe_marker.h"
#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

class ProgramRunE2e : public ::testing::Test {
protected:
    ProgramRunE2e() {
        base = FreshTestFolder("e2e-program-run");
        drive = base / "c";
        fs::create_directories(drive / "GAMES" / "DEEP");
        fs::create_directories(base / "tmp");
    }
    ~ProgramRunE2e() override { fs::remove_all(base); }

    void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // A compressor that writes its own pid and its background sleep's into pids.txt and
    // waits for the sleep.
    void SlowCompressor() {
        Write(drive / "LZEXE.EXE", "#!/bin/sh\nsleep 30 &\necho $$ $! > " + (base / "pids.txt").string() + "\nwait\n");
        fs::permissions(drive / "LZEXE.EXE", fs::perms::owner_all);
        e2e::WriteSettings(drive);
        Write(drive / "ROOT.EXE", "MZ ROOT\n");
    }

    // The pids of the compressor and its sleep, once it has started.
    std::pair<int, int> ChildPids(e2e::PtyProgram& app) {
        std::pair<int, int> pids{0, 0};
        app.WaitFor([&] {
            std::ifstream in(base / "pids.txt");
            return static_cast<bool>(in >> pids.first >> pids.second);
        });
        return pids;
    }

    void StartBatch(e2e::PtyProgram& app) {
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        app.Click(54, 23);
    }

    fs::path base, drive;
};

// The DOS stand-in keeps the compressor's contract and asks about files it flags; each
// report stays on the screen for the pause prompt of "slow " mode.
TEST_F(ProgramRunE2e, ADosCompressorPacksEveryFileInPlaceAndItsQuestionsAreAnsweredFromZarnith) {
    e2e::SetUpStartFolder(drive, e2e::Compressor::Dos, {.mode = "slow "});
    // Real programs (a sample); the stand-in asks about those with EXEPACK in their header.
    const std::string program = ReadWhole(fs::path(ZARPACK_SAMPLES) / "HELLO.EXE");
    std::string flagged = program;
    flagged.replace(0x100, 7, "EXEPACK");  // in the header's padding
    Write(drive / "ROOT.EXE", program);
    Write(drive / "GAMES" / "DOOM.EXE", flagged);
    Write(drive / "GAMES" / "DEEP" / "TOOL.EXE", flagged);
    e2e::PtyProgram app({.cwd = drive.string(), .env = {{"TMPDIR", (base / "tmp").string()}}});
    ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
    ASSERT_TRUE(app.WaitForQuiet());
    app.Click(54, 23);

    struct Step {
        const char* file;
        const char* answer;  // to the question, or nullptr when none is asked
        const char* last;    // the report's last line
    };
    const Step steps[] = {
        {"C:\\ROOT.EXE", nullptr, "Compressed and renamed."},
        {"C:\\GAMES\\DOOM.EXE", "n", "Compressed and renamed."},
        {"C:\\GAMES\\DEEP\\TOOL.EXE", "y", "Stopped: nothing changed."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file);
        ASSERT_TRUE(app.WaitForText(1, 2, std::string("LZ stand-in 1.0: compressing ") + step.file));
        int row = 3;
        if (step.answer) {
            ASSERT_TRUE(app.WaitForText(1, 3, "Do you want to stop ? (Y/N):"));  // live, while it waits
            app.SendKeys(step.answer);
            row = 4;
        }
        ASSERT_TRUE(app.WaitForTextAnywhere("Press Anykey to continue..."));
        EXPECT_EQ(app.RowText(row).substr(0, std::string(step.last).size()), step.last);
        EXPECT_EQ(app.CellAt(1, 2).bg, 1);  // the report in the colours in force: yellow on blue
        EXPECT_EQ(app.CellAt(1, 2).fg, 14);
        app.SendKeys(" ");
    }
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.TerminalRestored());

    struct Expect {
        const char* name;
        bool packed;
    };
    for (const auto& e : {Expect{"ROOT", true}, Expect{"GAMES/DOOM", true}, Expect{"GAMES/DEEP/TOOL", false}}) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(IsPacked(drive / (std::string(e.name) + ".EXE")), e.packed);
        EXPECT_EQ(fs::exists(drive / (std::string(e.name) + ".OLD")), e.packed);
    }
    EXPECT_FALSE(fs::exists(drive / "LZEXE.TMP"));
    EXPECT_TRUE(fs::is_empty(base / "tmp"));  // every run's private folder is gone
}

// "Execute compressed .exe Files": the packed program runs in DOSBox and its output is on
// the screen for the pause prompt; asked (EXECUTE), and automatic after a CONTINUE.
TEST_F(ProgramRunE2e, ExecuteRunsTheCompressedProgramInDosBox) {
    struct Case {
        const char* what;
        const char* delay;
        std::vector<std::pair<int, int>> clicks;  // on the options screen, before START
        const char* question;
    };
    const Case cases[] = {
        {"asked", "NO ", {{6, 20}}, "Execute HELLO.exe ?"},
        {"automatically", "ASK", {{6, 20}, {6, 23}}, "Do you wish to continue ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(drive);
        fs::create_directories(drive / "src");
        // The compressor outside the drive, named by its host path: only HELLO is walked.
        fs::remove(base / "LZEXE.EXE");
        fs::copy_file(fs::path(DOS_FIXTURES) / "DOSLZ.EXE", base / "LZEXE.EXE");
        fs::copy_file(fs::path(ZARPACK_SAMPLES) / "HELLO.EXE", drive / "src" / "HELLO.EXE");
        // The program in the tree is a zarpack-packed one.
        e2e::PtyProgram pack(
            {.program = ZARPACK, .args = {(drive / "src" / "HELLO.EXE").string()}, .cwd = drive.string()});
        ASSERT_EQ(pack.WaitForExit(), 0);
        fs::remove_all(drive / "src");
        e2e::WriteSettings(drive, {.delay = c.delay, .mode = "slow ", .compressor = (base / "LZEXE.EXE").string()});

        e2e::PtyProgram app({.cwd = drive.string(), .env = {{"TMPDIR", (base / "tmp").string()}}});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        for (auto [column, row] : c.clicks) {
            app.Click(column, row);
            ASSERT_TRUE(app.WaitForText(6, row, row == 20 ? "X" : "*"));
            ASSERT_TRUE(app.WaitForQuiet(std::chrono::milliseconds(500)));
        }
        app.Click(54, 23);
        ASSERT_TRUE(app.WaitForTextAnywhere("Compressed and renamed.")) << app.ScreenText();
        ASSERT_TRUE(app.WaitForTextAnywhere("Press Anykey to continue..."));
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitForTextAnywhere(c.question));
        ASSERT_TRUE(app.WaitForQuiet());
        app.SendKeys("\r");
        EXPECT_TRUE(app.WaitForTextAnywhere("Goodbye!"));
        EXPECT_TRUE(app.WaitForTextAnywhere("Press Anykey to continue..."));
        EXPECT_TRUE(app.WaitForTextAnywhere("to anyone who needs a friendly greeting"));
        app.SendKeys(" ");
        EXPECT_EQ(app.WaitForExit(), 0) << app.ScreenText();
        EXPECT_TRUE(IsPacked(drive / "HELLO.EXE"));
    }
}

constexpr const char* kAnnouncement = " Starting LzExe : Compressing ROOT.EXE ..... ";

// A compressor that says nothing: the announcement is on the terminal while it runs, and
// so is the whole screen again after a resize (with the notice while too small) and after
// Ctrl-Z, which stops the compressor with Zarnith, and fg, which continues both.
TEST_F(ProgramRunE2e, WhileASilentCompressorRunsTheScreenShowsTheModelThroughResizeAndStop) {
    SlowCompressor();
    e2e::PtyProgram app({.cwd = drive.string()});
    StartBatch(app);
    const auto [compressor, sleeper] = ChildPids(app);
    ASSERT_GT(compressor, 0);
    EXPECT_TRUE(app.WaitForText(1, 1, kAnnouncement));
    EXPECT_FALSE(app.MouseReporting());  // the compressor's input is its own

    app.Resize(60, 20);
    EXPECT_TRUE(app.WaitForTextAnywhere("Zarnith needs a terminal of at least 80x25"));
    app.Resize(80, 25);
    EXPECT_TRUE(app.WaitForText(1, 1, kAnnouncement));

    app.SendKeys("\x1a");
    EXPECT_TRUE(app.WaitFor([&] {
        return ProcessState(app.pid()) == "T" && ProcessState(compressor) == "T" && ProcessState(sleeper) == "T";
    }));
    EXPECT_TRUE(app.WaitFor([&] { return app.TerminalRestored(); }));
    app.Signal(SIGCONT);  // what fg sends
    EXPECT_TRUE(app.WaitFor([&] {
        return ProcessState(app.pid()) != "T" && ProcessState(compressor) != "T" && ProcessState(sleeper) != "T";
    }));
    EXPECT_TRUE(app.WaitFor([&] { return app.AltScreen(); }));
    EXPECT_TRUE(app.WaitForText(1, 1, kAnnouncement));
    EXPECT_FALSE(app.MouseReporting());

    ::kill(sleeper, SIGKILL);  // the compressor ends, and the batch with it
    const auto status = app.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Zarnith ended from outside while a compressor runs: a signal it can handle ends the
// compressor's whole group; SIGKILL still ends the compressor itself.
TEST_F(ProgramRunE2e, NoChildOutlivesZarnith) {
    struct Case {
        int signal;
        bool grandchildToo;
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGKILL, false}}) {
        SCOPED_TRACE(c.signal);
        fs::remove(base / "pids.txt");
        SlowCompressor();
        e2e::PtyProgram app({.cwd = drive.string()});
        StartBatch(app);
        const auto [compressor, sleeper] = ChildPids(app);
        ASSERT_GT(compressor, 0);
        app.Signal(c.signal);
        EXPECT_TRUE(app.WaitForExit().has_value());
        EXPECT_TRUE(ProcessGone(compressor));
        if (c.grandchildToo)
            EXPECT_TRUE(ProcessGone(sleeper));
        else
            ::kill(sleeper, SIGKILL);
    }
}

// The DOSBox session a batch's DOS programs share stays between them (here while slow
// mode waits for a key); ended from outside then, Zarnith takes it with it.
TEST_F(ProgramRunE2e, TheDosSessionBetweenRunsEndsWithZarnith) {
    e2e::SetUpStartFolder(drive, e2e::Compressor::Dos, {.mode = "slow "});
    const std::string program = ReadWhole(fs::path(ZARPACK_SAMPLES) / "HELLO.EXE");
    Write(drive / "ROOT.EXE", program);
    Write(drive / "GAMES" / "DOOM.EXE", program);
    // The session's DOSBox: the one whose configuration is in this test's temporary folder.
    const auto dosbox = [&] {
        const std::string tmp = (base / "tmp").string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "cmdline");
            std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (line.find("dosbox") != std::string::npos && line.find(tmp + "/zarnith-dos.") != std::string::npos)
                return std::atoi(entry.path().filename().c_str());
        }
        return 0;
    };
    for (int signal : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        e2e::PtyProgram app({.cwd = drive.string(), .env = {{"TMPDIR", (base / "tmp").string()}}});
        StartBatch(app);
        ASSERT_TRUE(app.WaitForTextAnywhere("Press Anykey to continue..."));
        const int session = dosbox();
        ASSERT_GT(session, 0);  // still there after the first run
        app.Signal(signal);
        EXPECT_TRUE(app.WaitForExit().has_value());
        EXPECT_TRUE(ProcessGone(session));
        for (const auto& name : {"ROOT", "GAMES/DOOM"}) {
            fs::remove(drive / (std::string(name) + ".OLD"));
            Write(drive / (std::string(name) + ".EXE"), program);
        }
    }
}

}  // namespace
