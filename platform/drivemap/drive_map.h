// The drive table and the translation of DOS paths to host paths.
//
// Each drive letter names a host folder (ZARNITH_DRIVE_A .. ZARNITH_DRIVE_Z; C defaults
// to the folder the process started in). A DOS path ("C:\GAMES\RUN.EXE", "..\X.TXT",
// "\" or "/" as separators) is matched against the host entries whose names are valid
// DOS 8.3 names, without regard to case; ".." above a drive's root fails as a missing
// folder does, and symbolic links are neither listed nor followed, so a DOS path never
// leaves its drive's folder (the start folder, when no drive holds it, counts as one).
// Host paths ("/usr/bin/pack") are taken only where the user names a program.
//
// Plain C++ with no terminal libraries, so that helper programs can link it too.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drivemap {

struct DriveMap {
    std::array<std::string, 26> folders;  // A..Z: absolute host folder, empty = no such drive
    std::string startFolder;              // absolute host folder the program started in
};

// A drive number (0 = A .. 25 = Z) as an index into folders. Drive numbers are signed
// because -1 means "no drive" (CurrentDrive, Resolution); every caller rules that out first.
constexpr std::size_t Slot(int drive) { return static_cast<std::size_t>(drive); }

// The table from ZARNITH_DRIVE_A..Z (either case of the letter) and the working folder;
// C is the working folder unless its variable is set.
DriveMap FromEnvironment();

// The host path that a DOS path names: an existing entry, or for a last name that does
// not exist yet, the place where it would be created (in capitals). Empty when the
// drive does not exist, a folder on the way is missing, or a name is not a DOS name.
std::optional<std::string> ToHostPath(const DriveMap& map, std::string_view dosPath);

// The current drive: the deepest drive whose folder holds the start folder (0 = A),
// or -1 when none does and the start folder is a drive of its own.
int CurrentDrive(const DriveMap& map);

// ToHostPath with the reason for a failure.
enum class Failure { None, NoDrive, PathNotFound, BadName };
struct Resolution {
    Failure failure = Failure::None;
    std::string hostPath;  // absolute host path (when failure is None)
    int drive = -1;        // 0..25; -1 the start folder's own drive; -2 a host path
    bool exists = false;   // the last name was found (always true for a folder path)
    bool directory = false;
    bool driveRoot = false;  // the path names the root folder of its drive
};
class FolderSource;
// With no source, every folder on the way is listed afresh.
Resolution Resolve(const DriveMap& map, std::string_view dosPath, FolderSource* source = nullptr);

// A program path the user named: one beginning with "/" is a host path, taken as it is;
// any other is a DOS path as above.
Resolution ResolveNamedByUser(const DriveMap& map, std::string_view path);

// 1-8 characters, optionally a point and 1-3 more, all from the characters DOS allows.
bool IsDosName(std::string_view name);
std::string ToUpper(std::string_view text);

// The visible entries of a host folder, by DOS name: valid 8.3 names that are plain
// files or folders (no symbolic links); of names that differ only in case, the one
// that sorts first. Sorted by DOS name.
struct Entry {
    std::string dosName;   // in capitals
    std::string hostName;  // as on the host
    bool directory = false;
};
std::vector<Entry> VisibleEntries(const std::string& hostFolder);

// An entry of a host folder as the host has it: a plain file, a folder, or anything else
// (a link, a device, a pipe), which DOS does not show but which still takes its name.
enum class Kind : unsigned char { File, Folder, Other };
struct HostEntry {
    std::string name;
    Kind kind = Kind::Other;
};
// The kind of an entry from its st_mode.
Kind KindOf(unsigned int mode);
// Reads the open folder folderFd to its end and closes it, handing every entry whose name
// `wanted` takes to `take`. The kind comes from the listing itself, or where the file
// system leaves it out from the entry (never following a link). False when the folder
// cannot be read.
bool ReadFolder(int folderFd, bool (*wanted)(std::string_view name), const std::function<void(HostEntry&&)>& take);
// Of the host entries bearing one DOS name (in capitals) in any case, the one DOS shows.
std::optional<Entry> ShownEntry(const std::string& dosName, const std::vector<HostEntry>& names);

// Where Resolve looks names up and learns that a folder is there: the host itself, or
// listings kept meanwhile.
class FolderSource {
public:
    // Called once before a path is resolved: the source catches up with the host.
    virtual void CatchUp() {}
    // The visible entry of a DOS name (in capitals) in a host folder.
    virtual std::optional<Entry> Find(const std::string& hostFolder, const std::string& dosName) = 0;
    // Whether a folder stands at the host path now (behind a link only when follow).
    virtual bool IsFolder(const std::string& hostPath, bool follow) = 0;

protected:
    ~FolderSource() = default;
};

// A folder as the table holds it: absolute (relative to base), without "." or "..",
// links resolved, no trailing "/".
std::string NormaliseFolder(const std::string& folder, const std::string& base);

// Environment entries "ZARNITH_DRIVE_X=folder" for every drive of the table.
std::vector<std::string> EnvironmentEntries(const DriveMap& map);

}  // namespace drivemap
