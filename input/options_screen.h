// The options screen's event loop.
#pragma once

void RunOptionsScreen();
// The constant hit sets of the screen's fields, filled at every cycle start.
void FillHitSets();
