#include "control/not_built.h"
#include "screens/screens.h"

void ShowAboutBox() { NotBuilt("ShowAboutBox"); }
