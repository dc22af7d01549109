// Listings of host folders, kept so that a folder is listed once and not again for every
// name looked up in it, nor after every program Zarnith runs.
//
// A kept folder is watched through the host's change notices (inotify): every entry that
// is made, removed or renamed in it, by Zarnith, by a program it runs or by anyone else
// on this host, is read back before the next question is answered, and only the names
// concerned are looked at again. A kept listing is used only for the folder its path
// leads to now (device and inode, checked at each use): a folder replaced at its path,
// or moved with a folder above it, which its own watch does not report, is listed
// afresh. Where no watch can be had, a listing is dropped after every change Zarnith
// makes in its folder and after every program it runs, as before. No listing is kept
// longer than a second, so that changes the host does not report (another machine on a
// network drive) are seen soon.
//
// Folder times are never taken as a sign of change: FAT keeps them in 2-second steps.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/file_id.h"
#include "platform/drivemap/drive_map.h"

namespace platform {

using Listing = std::shared_ptr<const std::vector<drivemap::Entry>>;

// The kept folders as drivemap::Resolve asks them.
drivemap::FolderSource& KeptFolders();

// The visible entries of a host folder sorted by DOS name, for a directory search: the
// kept listing of a watched folder, else the folder listed afresh (and kept).
Listing SearchEntries(const std::string& hostFolder);

// Whether any entry of the folder (a link, a device, a twin DOS does not show) bears the
// name in any case.
bool NameTaken(const std::string& hostFolder, const std::string& name);

// How many entries of the folder, of any kind, bear the DOS name in any case.
std::size_t EntriesNamed(const std::string& hostFolder, const std::string& name);

// The plain files of a folder whose names end in ".exe" (any case) but are no DOS 8.3
// name, sorted.
std::vector<std::string> UnreachableExeNames(const std::string& hostFolder);

// The device and inode of a kept, watched folder, while its listing holds.
std::optional<files::FileId> KeptFolderIdentity(const std::string& hostFolder);

// After a program has run or files changed in ways not named: listings without a watch
// are dropped.
void DropFolderListings();
// After Zarnith changed the name hostPath: the listing of its folder is dropped unless
// the folder is watched (the change is then reported).
void DropListingOf(const std::string& hostPath);
// After Zarnith made a plain file under a name that was free (no entry of that DOS
// name): an unwatched listing of its folder gains it instead of being listed again.
void NoteNewFile(const std::string& hostPath);

// Tests: with false no folder is watched (the fallback of a host without change
// notices); every listing is forgotten either way.
void UseChangeNotices(bool on);

// Runs DropFolderListings when it goes out of scope: at the end of an operation that
// changes files, whichever way it leaves.
struct FolderListingsDropped {
    FolderListingsDropped() = default;
    FolderListingsDropped(const FolderListingsDropped&) = delete;
    FolderListingsDropped& operator=(const FolderListingsDropped&) = delete;
    ~FolderListingsDropped() { DropFolderListings(); }
};

}  // namespace platform
