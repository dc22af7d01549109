#include "control/not_built.h"
#include "screens/screens.h"

void DrawMainScreen() { NotBuilt("DrawMainScreen"); }
void PausePrompt() { NotBuilt("PausePrompt"); }
