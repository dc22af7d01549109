// The program's main procedure: start-up once, then the main cycle.
#pragma once

void StartUp();
void RunMainCycle();  // one cycle: fresh per-cycle state, the options screen, the batch
void ZarnithMain();   // StartUp, then cycles until the program ends
