// Zarnith's own files on the host, apart from every drive: the per-user state folder
// (journals of batches in hand, the logs of past runs) and the locks that keep two
// Zarnith processes off the same drive folder.
//
// The folder is where the XDG Base Directory rules put per-user state:
// $XDG_STATE_HOME/zarnith when that is an absolute path, else ~/.local/state/zarnith.
// It is made on first use, private to the user (0700). Inside it:
//   journal/  one journal per start folder, named by its device and inode
//   logs/     one log per run
//   locks/    one lock file per drive folder, named by its device and inode
//   kept/     a copy of the program in hand, per start folder, while the compressor runs
#pragma once
#include <cstdint>
#include <string>

namespace platform::state {

// Where the folder is (made, with the named subfolder when one is given: "journal",
// "logs", "locks"). Empty when it cannot be had (no HOME, no space, read-only); errno
// then tells why.
std::string Folder(const char* subfolder = nullptr);
// Where it is, without making anything (for looking only); empty when it cannot be named.
std::string FolderPath(const char* subfolder = nullptr);

// The name a folder's state goes by: its device and inode, never its path, so that a
// folder reached by two paths is one and a folder put back anew is another.
std::string IdentityName(std::uint64_t device, std::uint64_t inode);

// An exclusive lock on one folder's identity, held while the object lives and released
// by the kernel when the process ends, however it ends (flock on a file in locks/).
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Takes the lock without waiting. False when another process holds it (busy() then
    // says so) or the lock file cannot be had (errno tells why).
    bool Acquire(std::uint64_t device, std::uint64_t inode);
    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }
    void Release();

private:
    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace platform::state
