#include "control/not_built.h"
#include "control/config.h"

void ClearIOResult() { NotBuilt("ClearIOResult"); }
void LoadConfiguration() { NotBuilt("LoadConfiguration"); }
