// The configuration file zarsetup.cnf and the compressor path.
#pragma once

void ClearIOResult();      // reads the pending I/O result and drops it
void LoadConfiguration();  // the three settings, then the path check
