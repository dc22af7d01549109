#include "control/not_built.h"
#include "errors/exit_handler.h"

ExitProcedure SavedExitProc = nullptr;
void InstallExitHandler() { NotBuilt("InstallExitHandler"); }
void ExitHandler() { NotBuilt("ExitHandler"); }
void ShowErrorBox(int) { NotBuilt("ShowErrorBox"); }
void DrawFrame(int, int, int, int) { NotBuilt("DrawFrame"); }
std::string ErrorText(int) { NotBuilt("ErrorText"); }
