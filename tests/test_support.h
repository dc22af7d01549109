// Shared fixture of the in-process tests: a fresh virtual host, program state and DOS state.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/exit_chain.h"
#include "platform/virtual_host.h"

class SystemTest : public ::testing::Test {
protected:
    SystemTest() {
        ResetProgramState();
        ResetMouseModule();
        platform::ResetExitChain();
        platform::ResetDos();
    }

    // Runs body as the whole program would run; returns the final exit code.
    static int RunAsProgram(void (*body)()) { return RunProgram(body); }

    platform::VirtualHost host;  // installs itself with a fresh console
};

// A figure the system reads from the machine (a disk's free space), checked against the
// machine's own: other programs change it at any moment, also up and down again while the
// system reads it, so the two are compared only in a round in which the machine's figure
// stood still around the read. takeFigure runs the system and returns the figure it read;
// readMachine reads the machine's. Gives the pair (taken, machine's) of the first round
// with a still machine and an equal figure, else of the last round.
template <class TakeFigure, class ReadMachine>
std::pair<long long, long long> FigureAgainstStillMachine(TakeFigure takeFigure, ReadMachine readMachine,
                                                          int rounds = 100) {
    std::pair<long long, long long> last{0, 1};
    for (int i = 0; i < rounds; ++i) {
        const long long before = readMachine();
        const long long taken = takeFigure();
        const long long after = readMachine();
        last = {taken, after};
        if (before == after && taken == after) break;
    }
    return last;
}
