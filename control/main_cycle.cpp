#include "control/not_built.h"
#include "control/main_cycle.h"

void StartUp() { NotBuilt("StartUp"); }
void RunMainCycle() { NotBuilt("RunMainCycle"); }
void ZarnithMain() { NotBuilt("ZarnithMain"); }
