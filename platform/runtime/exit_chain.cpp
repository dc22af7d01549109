/*
 * Ending works by exception: Halt and RunError record the code in shared state and throw
 * ProgramEnd, which RunProgram catches around the body and around each exit procedure. The report,
 * note and summary source are only held for the host to fetch. NoteEndingSignal just stores a
 * signal's number, and a later CheckEndingSignal turns it into a Halt.
 */
#include "platform/runtime/exit_chain.h"

#include <signal.h>

#include "platform/runtime/io_result.h"

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;

namespace {
bool ended = false;
int runTimeError = 0;
std::string reportAfterRestore;
std::string noteAfterRestore;
platform::SummarySource summarySource = nullptr;
volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t endingBegun = 0;
}  // namespace

// A Halt (in an exit procedure, after a run-time error) takes over the ending: the
// error is no longer the platform's to report.
void Halt(int code) {
    ExitCode = code;
    runTimeError = 0;
    throw ProgramEnd{code};
}

void RunError(int code) {
    ExitCode = code;
    runTimeError = code;
    throw ProgramEnd{code};
}

int RunProgram(void (*body)()) {
    ended = false;
    try {
        body();
        // Reached only when body returns normally; after Halt(3) the throw skips this and 3 stays.
        ExitCode = 0;
    } catch (const ProgramEnd&) {}
    while (ExitProc != nullptr) {
        ExitProcedure next = ExitProc;
        // Emptied first so that next can install a further procedure, and one that halts is not
        // run again.
        ExitProc = nullptr;
        (void)IOResult();
        try {
            next();
        } catch (const ProgramEnd&) {
            // Halt inside an exit procedure: ExitCode is set, the chain goes on.
        }
    }
    ended = true;
    return ExitCode;
}

namespace platform {
bool ProgramHasEnded() { return ended; }
int RunTimeErrorNumber() { return runTimeError; }
void ResetExitChain() {
    ExitProc = nullptr;
    ExitCode = 0;
    ended = false;
    runTimeError = 0;
    reportAfterRestore.clear();
    noteAfterRestore.clear();
    summarySource = nullptr;
    endingSignal = 0;
    endingBegun = 0;
}
void SetReportAfterRestore(std::string line) { reportAfterRestore = std::move(line); }
const std::string& ReportAfterRestore() { return reportAfterRestore; }
void SetNoteAfterRestore(std::string line) { noteAfterRestore = std::move(line); }
const std::string& NoteAfterRestore() { return noteAfterRestore; }

void SetSummaryAfterRestore(SummarySource source) { summarySource = source; }
std::string SummaryAfterRestore() { return summarySource != nullptr ? summarySource() : std::string(); }

bool NoteEndingSignal(int signo) {
    // The first signal wins: SIGHUP after SIGTERM leaves SIGTERM stored.
    if (endingSignal != 0) return false;
    endingSignal = signo;
    return true;
}

bool EndingSignalPending() { return endingSignal != 0 && !endingBegun; }

void CheckEndingSignal() {
    if (!EndingSignalPending()) return;
    // Set before Halt throws, so a check made by an exit procedure does not halt again.
    endingBegun = 1;
    Halt(0);
}

int EndingSignal() { return endingSignal; }
}  // namespace platform
