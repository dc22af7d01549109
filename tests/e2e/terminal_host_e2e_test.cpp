// The terminal host in this process, on a pseudo-terminal the test holds the other side
// of: input taken during waits, raw input for a child program, and a terminal that goes
// away under the program.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "platform/console/crt.h"
#include "platform/console/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/terminal/internal/terminal_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::terminal::TerminalHost;

class TerminalHostInProcess : public ::testing::Test {
protected:
    TerminalHostInProcess() {
        platform::ResetConsole();
        platform::ResetExitChain();
        struct winsize ws {};
        ws.ws_col = 80;
        ws.ws_row = 25;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        host = std::make_unique<TerminalHost>(slave, slave);
        setenv("TERM", "xterm-256color", 1);  // the pty's terminal, whatever ran the tests
        std::string reason;
        if (!host->TakeOver(reason)) throw std::runtime_error(reason);
        platform::SetHost(host.get());
    }
    ~TerminalHostInProcess() override {
        host.reset();
        platform::SetHost(nullptr);
        if (master >= 0) close(master);
        close(slave);
    }
    void Type(std::string_view bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void DrainScreen() {
        char buf[8192];
        struct pollfd p {
            master, POLLIN, 0
        };
        while (poll(&p, 1, 0) > 0 && read(master, buf, sizeof buf) > 0) {}
    }
    std::string Keys() {
        std::string keys;
        while (!platform::Keyboard().Empty()) keys.push_back(static_cast<char>(platform::Keyboard().Pop()));
        return keys;
    }
    static long MsSince(Clock::time_point t) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    }

    int master = -1, slave = -1;
    std::unique_ptr<TerminalHost> host;
};

TEST_F(TerminalHostInProcess, DelayLastsItsTimeWhileTakingTheKeysThatCome) {
    // A delay never ends early. That it ends on time is judged on its quickest round: a
    // loaded machine may hold the process off the CPU in any one of them, while a delay
    // that waits too long does so in every round.
    long quickest = std::numeric_limits<long>::max();
    for (int round = 0; round < 10 && quickest >= 80; ++round) {
        Type("\x1b[Aa");
        auto start = Clock::now();
        host->Delay(60);
        long took = MsSince(start);
        EXPECT_GE(took, 60);
        quickest = std::min(quickest, took);
        EXPECT_EQ(Keys(), std::string("\0H", 2) + "a");
        DrainScreen();
    }
    EXPECT_LT(quickest, 80);
}

TEST_F(TerminalHostInProcess, LoneEscIsTheEscKeyAfterTheEscapeDelay) {
    Type("\x1b");
    auto start = Clock::now();
    host->WaitForInput(host->NowMs() + 2000);
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(Keys(), "\x1b");
    DrainScreen();
}

// KeyPressed that meets an ESC still inside the escape delay waits out the rest of it:
// the ESC typed just before the look counts, and an arrow whose bytes come apart meanwhile
// is still the arrow.
TEST_F(TerminalHostInProcess, KeyPressedWaitsOutAnEscStillInsideTheEscapeDelay) {
    struct Case {
        const char* name;
        std::string rest;  // typed 30 ms after the ESC, while KeyPressed waits
        std::string keys;
    };
    const Case cases[] = {
        {"a lone ESC", "", "\x1b"},
        {"an arrow split after its ESC", "[A", std::string("\0H", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type("\x1b");
        host->PumpInput();  // the ESC has arrived, undecided
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (!c.rest.empty()) Type(c.rest);
        });
        const auto start = Clock::now();
        const bool pressed = KeyPressed();
        later.join();
        EXPECT_TRUE(pressed);
        EXPECT_LT(MsSince(start), 500);
        host->Delay(50);  // nothing more was on its way
        EXPECT_EQ(Keys(), c.keys);
        DrainScreen();
    }
}

TEST(EscapeDelay, ComesFromEscDelayInMilliseconds) {
    using platform::terminal::EscapeDelayMs;
    struct Case {
        const char* value;
        int ms;
    } cases[] = {{nullptr, 100}, {"", 100}, {"250", 250}, {"0", 0}, {"25ms", 100}, {"-5", 100}};
    for (const Case& c : cases) EXPECT_EQ(EscapeDelayMs(c.value), c.ms) << (c.value ? c.value : "unset");
}

TEST_F(TerminalHostInProcess, ASequenceSplitWithinTheEscapeDelayIsOneKey) {
    struct Case {
        const char* escDelay;  // nullptr: unset
        std::string first;
        unsigned gapMs;
        std::string rest;
        std::string keys;
    };
    const Case cases[] = {
        {nullptr, "\x1b[", 50, "A", std::string("\0H", 2)},        // an arrow key split over ssh
        {nullptr, "\x1b", 50, "x", std::string("\0-", 2)},         // Alt+X
        {"30", "\x1b", 80, "x", "\x1bx"},                          // past the delay: ESC, then x
        {"30", "\x1b[", 80, "A", std::string("\0\x1a", 2) + "A"},  // Alt+[, then A: no ESC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + std::to_string(c.gapMs) + " ms " + c.rest);
        if (c.escDelay)
            setenv("ESCDELAY", c.escDelay, 1);
        else
            unsetenv("ESCDELAY");
        host.reset();
        host = std::make_unique<TerminalHost>(slave, slave);
        std::string reason;
        ASSERT_TRUE(host->TakeOver(reason)) << reason;
        platform::SetHost(host.get());
        Type(c.first);
        host->Delay(c.gapMs);
        Type(c.rest);
        host->Delay(150);
        EXPECT_EQ(Keys(), c.keys);
        DrainScreen();
    }
    unsetenv("ESCDELAY");
}

TEST_F(TerminalHostInProcess, ChildInputIsHandedOverRawAndNotDecoded) {
    Type("\x1b[B\x03q");
    struct pollfd p {
        host->ChildInputFd(), POLLIN, 0
    };
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(host->TakeChildInput(), "\x1b[B\x03q");
    EXPECT_TRUE(platform::Keyboard().Empty());
    EXPECT_FALSE(platform::Keyboard().breakPending);
    EXPECT_EQ(host->TakeChildInput(), "");  // nothing more: returns at once
}

// Mouse reporting switched for a child program goes to the terminal with the next frame
// or before the next wait for input; switched off and on again between two programs, the
// terminal hears nothing of it.
TEST_F(TerminalHostInProcess, MouseReportingChangesGoWithTheNextOutputOrWait) {
    const std::string on = "\x1b[?1000h", off = "\x1b[?1000l";
    auto shown = [&] {
        std::string bytes;
        char buf[8192];
        struct pollfd p {
            master, POLLIN, 0
        };
        while (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        return bytes;
    };
    host->Present();
    shown();
    struct Step {
        const char* what;
        void (*act)(TerminalHost&);
        bool onSent, offSent;
    };
    const Step steps[] = {
        {"off, then a frame",
         [](TerminalHost& h) {
             h.SetMouseReporting(false);
             Write("child");
             h.Present();
         },
         false, true},
        {"on and off again",
         [](TerminalHost& h) {
             h.SetMouseReporting(true);
             h.SetMouseReporting(false);
             h.Present();
         },
         false, false},
        {"on, then a wait",
         [](TerminalHost& h) {
             h.SetMouseReporting(true);
             h.Delay(1);
         },
         true, false},
    };
    for (const auto& step : steps) {
        step.act(*host);
        const std::string bytes = shown();
        EXPECT_EQ(bytes.find(on) != std::string::npos, step.onSent) << step.what;
        EXPECT_EQ(bytes.find(off) != std::string::npos, step.offSent) << step.what;
    }
}

bool exitProcedureWentOn = false;
bool pastTheWrite = false;

void PresentAgainOnTheWayOut() {
    Delay(1);  // presents once more: the failure is not raised a second time
    exitProcedureWentOn = true;
}

void WriteThenRead() {
    ExitProc = PresentAgainOnTheWayOut;
    Write("lost");
    pastTheWrite = true;
    (void)ReadKey();
    ADD_FAILURE() << "neither the write nor the read failed";
}

// A lost terminal is reported at the operation that meets it: a hung-up output at the
// write (101), input alone lost at the read (100), each raised once.
TEST_F(TerminalHostInProcess, LostTerminalIsReportedAtTheWriteOrTheReadThatMeetsIt) {
    struct Case {
        const char* lost;
        bool output;
        int error;
        bool writeGoesThrough;
        const char* why;
    } cases[] = {{"output", true, 101, false, "the terminal hung up"},
                 {"input", false, 100, true, "the terminal hung up: its input ended"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        // The side that goes away is a terminal of its own.
        int lostMaster = -1, lostSlave = -1;
        ASSERT_EQ(openpty(&lostMaster, &lostSlave, nullptr, nullptr, nullptr), 0);
        host.reset();
        host = c.output ? std::make_unique<TerminalHost>(slave, lostSlave)
                        : std::make_unique<TerminalHost>(lostSlave, slave);
        std::string reason;
        ASSERT_TRUE(host->TakeOver(reason)) << reason;
        platform::SetHost(host.get());
        close(lostMaster);
        exitProcedureWentOn = pastTheWrite = false;
        platform::ResetExitChain();
        EXPECT_EQ(RunProgram(WriteThenRead), c.error);
        EXPECT_EQ(platform::RunTimeErrorNumber(), c.error);
        EXPECT_EQ(pastTheWrite, c.writeGoesThrough);
        EXPECT_TRUE(exitProcedureWentOn);
        EXPECT_EQ(host->ConsoleFailureNote(), c.why) << "the reason kept for the line at the end";
        host.reset();
        close(lostSlave);
        DrainScreen();
    }
}

// A terminal that went away while a title was shown (closed during a batch) is only
// noted when the terminal is given back: the title's clearing raises nothing there, as
// that comes after the program has ended.
TEST_F(TerminalHostInProcess, RestoreAfterTheTerminalWentAwayUnderATitleRaisesNothing) {
    setenv("TERM", "tmux-256color", 1);  // a terminal with a title
    int lostMaster = -1, lostSlave = -1;
    ASSERT_EQ(openpty(&lostMaster, &lostSlave, nullptr, nullptr, nullptr), 0);
    host.reset();
    host = std::make_unique<TerminalHost>(slave, lostSlave);
    std::string reason;
    ASSERT_TRUE(host->TakeOver(reason)) << reason;
    platform::SetHost(host.get());
    host->ShowProgress("C:\\GAMES\\DOOM.EXE");
    close(lostMaster);
    EXPECT_NO_THROW(host->Restore());
    EXPECT_EQ(platform::RunTimeErrorNumber(), 0);
    host.reset();
    close(lostSlave);
    setenv("TERM", "xterm-256color", 1);
}

}  // namespace
