#include "control/not_built.h"
#include "screens/screens.h"

void DrawOptionsPanel() { NotBuilt("DrawOptionsPanel"); }
