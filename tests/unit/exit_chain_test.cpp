// The exit procedure chain: the cause in ExitCode, each procedure taken and emptied with
// the I/O result cleared, Halt inside a procedure going on with the chain.
#include <string>

#include "test_support.h"

namespace {

std::string trail;
ExitProcedure savedBySecond = nullptr;

void First() { trail += "first(" + std::to_string(ExitCode) + ") "; }

void Second() {
    trail += ExitProc == nullptr ? "second:emptied " : "second:not-emptied ";
    trail += "io=" + std::to_string(IOResult()) + " ";
    ExitProc = savedBySecond;  // hands on to the procedure it took over from
}

void InstallBoth() {
    ExitProc = First;
    savedBySecond = ExitProc;
    ExitProc = Second;
}

class ExitChainTest : public SystemTest {
protected:
    ExitChainTest() {
        trail.clear();
        savedBySecond = nullptr;
    }
};

TEST_F(ExitChainTest, EveryEndRunsTheChainLastInstalledFirstWithItsCause) {
    struct Case {
        const char* what;
        void (*body)();
        int code;
    };
    const Case cases[] = {
        {"the body returns", [] { InstallBoth(); }, 0},
        {"Halt",
         [] {
             InstallBoth();
             Halt(3);
         },
         3},
        {"a run-time error with an I/O result pending",
         [] {
             InstallBoth();
             FileVar f;
             Assign(f, "NO\\SUCH\\FILE.CNF");
             Reset(f);
             RunError(215);
         },
         215},
        {"Ctrl-Break",
         [] {
             InstallBoth();
             KeyPressed();
             Halt(99);  // not reached: the break ends the program first
         },
         255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        trail.clear();
        platform::ResetExitChain();
        if (c.code == 255) host.BreakAt(host.now());
        EXPECT_EQ(RunAsProgram(c.body), c.code);
        EXPECT_EQ(trail, "second:emptied io=0 first(" + std::to_string(c.code) + ") ");
        EXPECT_EQ(ExitProc, nullptr);
        EXPECT_TRUE(platform::ProgramHasEnded());
        EXPECT_EQ(platform::RunTimeErrorNumber(), c.code == 215 || c.code == 255 ? c.code : 0);
    }
}

void Last() { trail += "last(" + std::to_string(ExitCode) + ") "; }

void HaltingHandler() {
    trail += "handler(" + std::to_string(ExitCode) + ") ";
    ExitProc = Last;
    Halt(0);
    trail += "after-halt ";  // never runs
}

TEST_F(ExitChainTest, HaltInsideAnExitProcedureGoesOnWithTheChain) {
    const int code = RunAsProgram([] {
        ExitProc = HaltingHandler;
        RunError(204);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trail, "handler(204) last(0) ");
    // The handler has dealt with the error: no report of it is left for the host.
    EXPECT_EQ(platform::RunTimeErrorNumber(), 0);
}

}  // namespace
