// Recovery: the batches a crash left unfinished, finished or undone at the next start.
#pragma once
#include <string>
#include <vector>

#include "control/batch_record.h"

// Settles every unfinished journal of this user whose locks are free, whatever drives the
// program has now (the records name host paths), and removes each journal once all its
// records are closed. One line for each file touched or left alone; with dryRun it says
// what it would do and changes nothing, and `plan`, when given, gets the files it would
// remove and move. A journal whose folders another Zarnith holds is left to it.
std::vector<std::string> RecoverJournals(bool dryRun, BatchRecord::Settling* plan = nullptr);

// `zarnith --recover`: recovery alone, its lines on standard error. The exit status (0).
int RunRecover();
