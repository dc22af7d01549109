#include "control/not_built.h"
#include "screens/screens.h"

void ShowFarewell() { NotBuilt("ShowFarewell"); }
