// The exit procedure that every end of the program passes through, and its error box.
#pragma once
#include <string>

#include "platform/runtime/exit_chain.h"

extern ExitProcedure SavedExitProc;

void InstallExitHandler();
void ExitHandler();
void ShowErrorBox(int code);
std::string ErrorText(int code);
