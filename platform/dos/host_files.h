// What the batch needs of the host's files beyond the DOS services: which file a name is
// (device and inode, so that a twin of another case or a namesake is never taken for
// it), the first bytes and the size of a file, a move that never replaces and crosses
// drives and file systems, and a removal that takes only the file it was told.
//
// Paths are DOS paths, resolved through the drive table like every other DOS service.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_id.h"

namespace platform::files {

struct FileFacts {
    bool exists = false;  // a plain file or a folder stands at the name
    bool directory = false;
    FileId id;
    std::int64_t size = 0;
    std::string hostPath;  // as the host spells it (the place it would go when missing)
    std::string head;      // the first bytes of a plain file (at most 64), when asked for
};

// The entry a DOS path names, never following a link. A name that cannot be resolved
// reads as missing. With readHead the first bytes of a plain file are read too.
FileFacts Examine(std::string_view dosPath, bool readHead = false);

// Up to `count` bytes of the plain file at the DOS path from `offset`: fewer at its end,
// none when it cannot be read.
std::string ReadBytes(std::string_view dosPath, std::uint64_t offset, std::size_t count);

// The content hash (platform/content_hash.h) of the plain file at the DOS path; empty
// when it cannot be read.
std::string ContentHashOf(std::string_view dosPath);
// The content hash of exactly the file examined (the same identity, never a link's
// target); empty when it cannot be read or another file stands at its name now.
std::string ContentHashOfSame(const FileFacts& file);

// Whether more than one host entry of its folder answers to the DOS name (case twins, or
// a link or device beside the file): no DOS program can tell which one it names.
bool HasCaseTwins(std::string_view dosPath);

// Every name in the folder Zarnith was started in, as the host spells it, sorted; and
// that folder's host path.
std::vector<std::string> CurrentFolderNames();
std::string CurrentFolderPath();

// Whether the name is taken in its folder on the host, in any case, also by an entry DOS
// does not show (a link, a device): a program writing under that name would write there.
bool HostNameTaken(std::string_view dosPath);

// The folder Zarnith was started in (the current directory of every program it runs).
FileId CurrentFolder();
// Whether the disk of the current folder (where the compressor writes) has room for
// that many bytes.
bool CurrentFolderHasRoomFor(std::int64_t bytes);
// Which folder a DOS path names (invalid when it names none).
FileId FolderId(std::string_view dosPath);

// The host names in a folder that end in ".exe" (any case) but are no DOS 8.3 name, so
// that no DOS path reaches them.
std::vector<std::string> UnreachablePrograms(std::string_view dosFolder);

// Moves the plain file at `from` to the DOS path `to`, whose last name is given on the
// host as `hostName` (the spelling the file had when it was listed). Never replaces:
// a name that is taken, in any case, fails with 5. Within one file system a rename
// that cannot replace (or a second link and then the old name goes); across drives
// and file systems a new file made with O_EXCL, the data copied, file and folder
// synced and the sizes compared before the source goes. On failure only what this
// move created is removed and the source stays. `moved` is the file that now holds the
// data at `to`. The DOS result code (0 = moved).
// A copy across file systems calls onCopy, when given, with the new file's identity once
// it is made and before any data goes in; false from it ends the move there (the new file
// goes again). After a rename both folders are synced.
using CopyStarts = std::function<bool(const FileId& made)>;
int MoveNoReplace(std::string_view from, std::string_view to, std::string_view hostName, FileId& moved,
                  const CopyStarts& onCopy = {});

// Removes the plain file at the DOS path only while it is still the file `id`.
// The DOS result code (0 = removed).
int RemoveIfSame(std::string_view dosPath, const FileId& id);

// The same on host paths, for what outlives the drive table (a journal's records name
// host paths): the plain file or folder at a host path, never following a link; a move
// that never replaces, and a removal of exactly the file `id`, each giving an errno (0 on
// success).
FileFacts ExamineHost(const std::string& hostPath);
// The host path of the one entry in hostPath's folder whose name is its last name in
// another case; empty when there is none or more than one.
std::string SpellingOnHost(const std::string& hostPath);
int MoveHostNoReplace(const std::string& from, const std::string& to, FileId& moved, const CopyStarts& onCopy = {});
int RemoveHostIfSame(const std::string& hostPath, const FileId& id);
// A copy of the plain file at `from` made as a new file at `to` (never replacing), synced
// and its size compared; `from` stays. `made` is the copy. An errno, 0 on success.
int CopyHostNoReplace(const std::string& from, const std::string& to, FileId& made);

// Tests make single steps fail as a host would (a full disk, a read-only folder) even
// when they run as root: the hook is asked before each step on a file outside the state
// folder and a non-zero errno it
// returns is taken as that step's failure (for Room, ENOSPC reads as a full disk). An
// empty hook ends the injection.
enum class Step { Rename, Link, Create, Write, Sync, Unlink, Room };
void InjectFault(std::function<int(Step, const std::string& hostPath)> hook);

}  // namespace platform::files
