#include "control/not_built.h"
#include "input/options_screen.h"

void RunOptionsScreen() { NotBuilt("RunOptionsScreen"); }
