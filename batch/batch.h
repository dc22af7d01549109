// The batch: the directory walk, the work on each file, and the launcher.
#pragma once
#include <string_view>

#include "platform/dos.h"

void RunCompressionPass();  // one step of the walk
void RunFileStage();        // the *.exe files of the directory just listed
// Runs an outside program and waits; a start failure gets the DOS error screen. The
// compressor's path is the user's (NamedByUser); every other program path is built.
void LaunchProgram(std::string_view program, std::string_view arguments, PathOrigin origin = PathOrigin::Built);
// The launcher's error screen for a DOS error code, closed by one key.
void ShowLaunchError(int dosError);
