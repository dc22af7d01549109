// The batch: the directory walk and the work on each file.
#pragma once
#include <functional>

#include "batch/launcher.h"

// The walk from the root again: Depth -1, the first child of every level next.
void ResetWalk();
// One step of the walk: the next directory, and the ones after it that have no
// subdirectories; the tree's end halts the program.
void RunCompressionPass();
// The *.exe files of the directory just listed.
void RunFileStage();
// The batch as the main cycle runs it: the walk from the root, pass after pass, until a
// stop (it returns), EntryCount 200 or the tree's end (both halt). afterPass, when
// given, is called after every pass that returns, with its number (0 = the root's).
void RunBatch(const std::function<void(int)>& afterPass = {});
