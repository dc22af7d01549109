// The batch's summary: what was packed, skipped and why, and what failed, over every
// cycle of the run. Written to standard error once the terminal is given back, and by
// the dry run to standard output.
#pragma once
#include <string>

// The summary of State.Record; empty when no batch has started.
std::string BatchSummary();
// Why drive `letter` has no folder to walk ("drive D: is not mapped to a folder"), or
// empty when it has one. Noted in State.Record by NoteDriveProblem.
std::string DriveFolderProblem(char letter);
void NoteDriveProblem(char letter);
// Has BatchSummary written after the terminal is restored, however the program ends.
void InstallBatchSummary();

// `zarnith --dry-run [DRIVE]`: walks drive `letter` (A-Z) as a batch would and prints
// what would be packed and what skipped, changing nothing and drawing no screen. The
// process's exit status.
int RunDryRun(char letter);
