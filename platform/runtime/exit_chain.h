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
// Text the host writes to standard error after that report, asked for at that moment
// (the batch's summary). Null or an empty text: nothing.
using SummarySource = std::string (*)();
void SetSummaryAfterRestore(SummarySource source);
std::string SummaryAfterRestore();
}  // namespace platform
