// The launcher and the follow-up actions on the program just handled, written once for
// the file stage and the workwindow.
#pragma once
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

// Runs an outside program and waits; a start failure gets the DOS error screen. The
// compressor's path is the user's (NamedByUser); every other program path is built.
void LaunchProgram(std::string_view program, std::string_view arguments, PathOrigin origin = PathOrigin::Built);
// The launcher's error screen for a DOS error code, closed by one key.
void ShowLaunchError(int dosError);

// DriveLetter + ":\": the root of the chosen drive.
std::string DriveRootPath();
// The directory being walked: the drive's root and CurrentDir.
std::string CurrentDirPath();

// Runs the program just handled (TargetExe with RunArguments) on a black screen; the
// caller pauses and repaints around it.
void RunTargetProgram();
// Erases ExeDir + ExeName + ".old", unless BackupIsOnlyCopy says that file is not a
// backup this run may remove; a failed erase is dropped.
void EraseBackup();
