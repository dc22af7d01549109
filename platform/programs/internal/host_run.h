// Host programs: run directly (no shell) in a pseudo-terminal whose output lands in the
// console model while the program's keys go to it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/drivemap/drive_map.h"

namespace platform::programs {

struct HostRunOutcome {
    int dosError = 0;            // 0 once the program started
    std::uint16_t exitCode = 0;  // as DosExitCode gives it
    bool interrupted = false;    // ended, not cleanly, after a Ctrl-C typed for it
};

// Runs the program r names with the argument text split on blanks, and waits for it.
HostRunOutcome RunHostProgram(const drivemap::Resolution& r, const std::string& argumentText);

// The DOS code of an errno value from starting a program.
int CodeForExecErrno(int error);

}  // namespace platform::programs
