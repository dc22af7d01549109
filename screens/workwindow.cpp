#include "control/not_built.h"
#include "screens/screens.h"

void RunWorkwindowPrompt() { NotBuilt("RunWorkwindowPrompt"); }
