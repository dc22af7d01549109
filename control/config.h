// The configuration file zarsetup.cnf and the compressor path.
#pragma once
#include "control/io_result.h"

void LoadConfiguration();  // the three settings, then the path check
