#include "control/not_built.h"
#include "input/options_screen.h"

void RunDriveList() { NotBuilt("RunDriveList"); }
void RunDelayList() { NotBuilt("RunDelayList"); }
void ReadTypedDriveLetter() { NotBuilt("ReadTypedDriveLetter"); }
void ReadTypedDelayDigit() { NotBuilt("ReadTypedDelayDigit"); }
