// The drive table in use and the free space of drives.
#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/dos_state.h"

namespace {

drivemap::DriveMap table;
bool initialised = false;
bool driveCDefaulted = false;  // C is the start folder because nothing else names it

constexpr int kDriveC = 'C' - 'A';

// A variable set to nothing counts as not set, and either case of the letter will do.
bool EnvironmentNamesC() {
    for (const char* name : {"ZARNITH_DRIVE_C", "ZARNITH_DRIVE_c"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// Must run before any change to the table: a later first set-up would overwrite that change.
void EnsureInitialised() {
    if (!initialised) platform::InitDosFromEnvironment();
}

int LetterIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

}  // namespace

namespace platform {

// Reads the environment each time it is called, replacing any folders mapped before.
void InitDosFromEnvironment() {
    table = drivemap::FromEnvironment();
    driveCDefaulted = !EnvironmentNamesC();
    initialised = true;
}

// A relative folder is taken from the process's working folder, read afresh here, so an earlier
// SetStartFolder does not shift it. Anything but a letter is ignored.
void MapDrive(char letter, const std::string& hostFolder) {
    EnsureInitialised();
    int index = LetterIndex(letter);
    if (index < 0) return;
    table.folders[drivemap::Slot(index)] =
        drivemap::NormaliseFolder(hostFolder, drivemap::FromEnvironment().startFolder);
    if (index == kDriveC) driveCDefaulted = false;
}

// An empty folder string means no such drive. Drive C, once removed, does not come back with
// SetStartFolder.
void UnmapDrive(char letter) {
    EnsureInitialised();
    int index = LetterIndex(letter);
    if (index < 0) return;
    table.folders[drivemap::Slot(index)].clear();
    if (index == kDriveC) driveCDefaulted = false;
}

void UnmapAllDrives() {
    EnsureInitialised();
    for (auto& folder : table.folders) folder.clear();
    driveCDefaulted = false;
}

void SetStartFolder(const std::string& hostFolder) {
    EnsureInitialised();
    table.startFolder = drivemap::NormaliseFolder(hostFolder, drivemap::FromEnvironment().startFolder);
    if (driveCDefaulted) table.folders[kDriveC] = table.startFolder;
}

// A reference to the one table: later mappings show through it.
const drivemap::DriveMap& DriveTable() {
    EnsureInitialised();
    return table;
}

// The table keeps its old contents until the next EnsureInitialised fills it again.
void ResetDos() {
    (void)IOResult();
    DosError = 0;
    initialised = false;
}

// Starts from the running executable's own path, not the working folder: "../share/x" for
// /opt/bin/prog gives /opt/share/x.
std::string InstalledFile(const std::string& relativeToProgram) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path file = (self.parent_path() / relativeToProgram).lexically_normal();
    return std::filesystem::is_regular_file(file, ec) ? file.string() : std::string();
}

// The installed place is tried first, the build tree only when nothing is there.
std::string BundledZarpack() {
    std::string path = InstalledFile("zarpack");
    return path.empty() ? InstalledFile("tools/zarpack/zarpack") : path;
}

std::string WorkingFolder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string(".") : here.string();
}

}  // namespace platform

std::int64_t DiskFree(std::uint8_t drive) {
    const auto& map = platform::DriveTable();
    std::string folder;
    if (drive == 0) {
        int current = drivemap::CurrentDrive(map);
        // With a start folder outside every mapped drive, the space is that of the start folder
        // itself.
        folder = current >= 0 ? map.folders[drivemap::Slot(current)] : map.startFolder;
    } else if (drive <= 26) {
        // Drive 1 is A:, at index 0. Numbers above 26 leave the folder empty and end as -1.
        folder = map.folders[drive - 1];
    }
    if (folder.empty()) return -1;
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return -1;
    // Blocks open to ordinary users times the block unit, widened before multiplying: 1000 blocks
    // of 4096 give 4096000.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}
