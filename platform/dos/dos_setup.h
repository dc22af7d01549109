// Setting up the DOS services: the drive table and the folder the program started in.
//
// The real program calls InitDosFromEnvironment once at start-up (until then the first
// DOS call does it): the table from ZARNITH_DRIVE_A..Z, the start folder the process's
// working folder, drive C that folder unless ZARNITH_DRIVE_C names another.
//
// Tests build folder trees and map them instead, e.g.
//     platform::MapDrive('C', root);             // C: is root
//     platform::SetStartFolder(root + "/SUB");   // current drive C:, current dir \SUB
// The current drive is the drive whose folder holds the start folder (the deepest);
// relative DOS names resolve in the start folder, and programs run there.
// platform::ResetDos() (called by the test fixture) forgets all of it: the next DOS
// call sets up from the environment and the working folder again.
#pragma once
#include <string>

#include "platform/drivemap/drive_map.h"

namespace platform {

void InitDosFromEnvironment();

// Letters in either case; folders absolute or relative to the process's working folder.
void MapDrive(char letter, const std::string& hostFolder);
void UnmapDrive(char letter);
// Every letter, C included: no drive exists until one is mapped.
void UnmapAllDrives();
// While C is the defaulted one (not set in the environment, not mapped), it follows.
void SetStartFolder(const std::string& hostFolder);

// The table in use.
const drivemap::DriveMap& DriveTable();

// A file installed with the running program, named relative to the program's own folder
// ("zarpack", "../share/doc/zarnith/examples/zarsetup.cnf"): its host path when it is
// there, else empty.
std::string InstalledFile(const std::string& relativeToProgram);
// The folder the program was started in (where zarsetup.cnf is read), as a host path.
std::string WorkingFolder();
// The zarpack that came with the running program: beside it once installed, or in the
// build tree's tools/zarpack; empty when neither is there.
std::string BundledZarpack();

}  // namespace platform
