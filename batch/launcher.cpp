#include "control/not_built.h"
#include "batch/batch.h"

void LaunchProgram(std::string_view, std::string_view) { NotBuilt("LaunchProgram"); }
