// DOS programs run in DOSBox: the drive table mounted at its letters, Zarnith's current
// directory as DOSBox's, the argument text as the command tail, the screen carried in
// and out, the exit code back through a file.
//
// A small launcher (tools/dosrun/run.asm, built into this library) does the DOS side:
// DOSBox's shell only starts it, so the argument text never meets the shell's % and
// redirections. Each run has a private folder (mode 0700) under the temporary folder
// with the launcher, its exchange files, DOSBox's configuration and a HOME of its own;
// it is removed afterwards.
//
// Environment: ZARNITH_DOSBOX names the DOSBox binary (default: dosbox on PATH);
// ZARNITH_DOSBOX_WINDOW=1 with a display shows DOSBox's window (else headless);
// ZARNITH_DOS_TIMEOUT is the time limit in seconds (default 120, 0 = none), counted
// from the last key typed for the program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dosbox {

// A file that begins with MZ or ZM, or whose name ends in .COM (any case).
bool IsDosProgram(const std::string& hostPath);

struct Outcome {
    int dosError = 0;            // the program could not be started: its DOS code
    std::uint16_t exitCode = 0;  // exit code, and in the high byte how it ended (1: stopped)
    bool interrupted = false;    // ended by a Ctrl-C typed for it
    bool timedOut = false;       // ended by the time limit
};

// Runs the program at hostPath with argumentText as its command tail, its output landing
// in the console model.
Outcome Run(const std::string& hostPath, std::string_view argumentText);

}  // namespace platform::dosbox
