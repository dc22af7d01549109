#include "control/not_built.h"
#include "batch/batch.h"

void RunFileStage() { NotBuilt("RunFileStage"); }
