// The program's way out: ExitCode, the ExitProc chain, Halt and run-time errors.
//
// Halt and RunError never return: they unwind to RunProgram, which then runs the
// exit procedures one by one (each taken from ExitProc, which is emptied before the
// call, with the pending I/O result cleared) and returns the final ExitCode.
// A Halt inside an exit procedure sets ExitCode and goes on with the chain.
#pragma once
#include <string>

using ExitProcedure = void (*)();

extern ExitProcedure ExitProc;
extern int ExitCode;

// Thrown by Halt and RunError; only RunProgram (and test helpers) catch it.
struct ProgramEnd {
    int code;
};

[[noreturn]] void Halt(int code = 0);
[[noreturn]] void RunError(int code);

// Runs body as the program: returns the final ExitCode once the exit chain is done.
// Hosts and tests call it; the process itself ends with what it returns.
int RunProgram(void (*body)());

namespace platform {
// True once the program has ended and the exit chain has run (for hosts).
bool ProgramHasEnded();
// Number of the run-time error that ended the program (0 for a Halt), for the host's
// plain stderr line once the screen is restored.
int RunTimeErrorNumber();
void ResetExitChain();
// A plain line for standard error once the terminal has been given back (the ending's
// error report, so that it stays readable in the scrollback). Empty: nothing to say.
void SetReportAfterRestore(std::string line);
const std::string& ReportAfterRestore();
// A line for standard error after the summary, standing while what it says holds (the
// configuration file still missing while its prompt waits). Empty: nothing.
void SetNoteAfterRestore(std::string line);
const std::string& NoteAfterRestore();
// Text the host writes to standard error after that report, asked for at that moment
// (the batch's summary). Null or an empty text: nothing.
using SummarySource = std::string (*)();
void SetSummaryAfterRestore(SummarySource source);
std::string SummaryAfterRestore();

// A signal that ends the program (SIGTERM, SIGHUP, SIGQUIT) is noted by its handler and
// acted on by the program's own flow, never inside the handler: the child program's group
// is ended where one runs, the batch finishes or undoes the program in hand as the exit
// chain runs, and once the terminal is given back the signal is raised again.
// NoteEndingSignal is async-signal-safe; false when one was noted already.
bool NoteEndingSignal(int signo);
// Whether one is noted and the program has not yet begun to end by it.
bool EndingSignalPending();
// Where the flow may stop: with one pending, the program ends as by Halt(0) (no error
// box, no key waited for). Once only.
void CheckEndingSignal();
// The signal noted, 0 when none came.
int EndingSignal();
}  // namespace platform
