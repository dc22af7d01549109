// The exit procedure that every end of the program passes through, and its error box.
#pragma once
#include <string>

#include "platform/runtime/exit_chain.h"

extern ExitProcedure SavedExitProc;

void InstallExitHandler();
void ExitHandler();
// The process's exit status for the ExitCode the program ended with: 130 after
// Ctrl-Break, 1 after any other run-time error; after a normal end 1 when a batch of the
// run had a program fail (IsFailure), else 0.
int ExitStatus(int code);
void ShowErrorBox(int code);
std::string ErrorText(int code);
