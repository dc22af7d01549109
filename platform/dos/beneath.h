// Zarnith's own opens, renames and removals of built paths walk from the drive's folder
// with no link followed, so that a folder swapped for a link meanwhile (by a program
// Zarnith runs, or by anyone else) never leads one of them out of its drive:
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it (found out
// at the first walk), else openat with O_NOFOLLOW one name at a time. A host path the
// user named (the compressor's) is the host's business and is opened as it is.
//
// An operation then works on the folder descriptor and the last name (fstatat, openat,
// renameat2, linkat, unlinkat with no link followed), never on the whole host path.
#pragma once
#include <sys/stat.h>

#include <string>

#include "platform/drivemap/drive_map.h"

namespace platform::dos {

// An open descriptor, closed with the object; -1 when there is none.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder that holds a resolved entry, reached from its drive's folder, and the
// entry's last name on the host. `folder` is not open (errno in `error`) when the way
// there is no longer all folders: a name on it went, or is a link now.
struct Place {
    Fd folder;  // opened with O_PATH: for the *at calls and fstat
    std::string name;
    int error = 0;
};
// For a new last name, `hostName` is the spelling it is to have (empty: as resolved).
Place PlaceOf(const drivemap::Resolution& r, const std::string& hostName = {});

// fstatat and openat of the place's name, with the flags as given (the caller adds
// AT_SYMLINK_NOFOLLOW, O_NOFOLLOW). False, or -1, with errno set, also when the folder
// could not be reached.
bool StatAt(const Place& at, struct stat& st, int flags);
int OpenAt(const Place& at, int flags, unsigned mode = 0);

// The folder a resolved path names, reached the same way (O_PATH); not open when there
// is none at the end of that way.
Fd OpenFolder(const drivemap::Resolution& r);

// A descriptor of the folder that can be synced (fsync needs more than O_PATH).
Fd ReadableFolder(const Place& place);

// Tests: false walks one name at a time even where the kernel has openat2.
void UseOpenat2(bool on);

}  // namespace platform::dos
