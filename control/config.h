// The configuration file zarsetup.cnf and the compressor path.
#pragma once

void LoadConfiguration();  // the three settings, then the path check
