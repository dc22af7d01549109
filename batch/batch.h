// The batch: the directory walk, the work on each file, and the launcher.
#pragma once
#include <string_view>

void RunCompressionPass();  // one step of the walk
void RunFileStage();        // the *.exe files of the directory just listed
// Runs an outside program and waits; a start failure gets the DOS error screen.
void LaunchProgram(std::string_view program, std::string_view arguments);
// The launcher's error screen for a DOS error code, closed by one key.
void ShowLaunchError(int dosError);
