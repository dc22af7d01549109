// DOS programs run in DOSBox: the drive table mounted at its letters, Zarnith's current
// directory as DOSBox's, the argument text as the command tail, the screen carried in
// and out, the exit code back through a file.
//
// A small launcher (tools/dosrun/run.asm, built into this library) does the DOS side:
// DOSBox's shell only starts it, so the argument text never meets the shell's % and
// redirections. It stays resident, so that the DOS programs of a batch share one DOSBox
// session, each with a fresh DOS; a program that leaves DOS changed, hangs past the time
// limit, is stopped with Ctrl-C or breaks the bridge ends the session, and the next run
// gets a new one. Each session has a private folder (mode 0700) under the temporary
// folder with the launcher, its exchange files, DOSBox's configuration and a HOME of its
// own; it is removed when the session ends, and one whose Zarnith is gone at the next.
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

// Between BeginBatch and its EndBatch the runs share one DOSBox session, started by the
// first of them and ended by the last EndBatch; outside a batch each run has its own.
void BeginBatch();
void EndBatch();
// Whether a session is there (between the runs of a batch).
bool SessionRunning();

}  // namespace platform::dosbox
