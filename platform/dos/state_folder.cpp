/*
 * Finds and makes the per-user state folder and locks host folders by their identity. FolderPath
 * only puts the name together from the environment, Folder also makes what is missing, and
 * FolderLock::Acquire uses Folder for its lock file before it takes the lock. Failures come back
 * as an empty string or false with errno set.
 */
#include "platform/dos/state_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform::state {
namespace {

// Makes one folder private to the user; an existing one is taken as it is.
bool MakeFolder(const std::string& path) {
    // Making first and looking afterwards lets two processes start at once: the one that comes
    // second gets EEXIST and accepts the folder.
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    // stat follows links, so a link to a folder is accepted too.
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Makes every missing folder of an absolute path.
bool MakeFolders(const std::string& path) {
    // The search starts at 1 to pass over the root: "/a/b/c" makes "/a" and "/a/b" here and
    // "/a/b/c" after the loop.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!MakeFolder(path.substr(0, slash))) return false;
    }
    return MakeFolder(path);
}

// A relative XDG_STATE_HOME is passed over in favour of HOME; a relative HOME counts as missing.
std::string Base() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/zarnith";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        errno = ENOENT;
        return {};
    }
    return std::string(home) + "/.local/state/zarnith";
}

}  // namespace

std::string FolderPath(const char* subfolder) {
    std::string path = Base();
    if (path.empty()) return {};
    if (subfolder != nullptr) path += std::string("/") + subfolder;
    return path;
}

std::string Folder(const char* subfolder) {
    const std::string path = FolderPath(subfolder);
    if (path.empty() || !MakeFolders(path)) return {};
    return path;
}

std::string IdentityName(std::uint64_t device, std::uint64_t inode) {
    // Two 64-bit numbers take at most 16 digits each, so 34 characters with the dash and the end
    // fit. Device 0x801 and inode 0x2A give "801-2a".
    char name[48];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    return name;
}

// The source gives up its descriptor, so only one object closes it and thereby ends the lock.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), busy_(other.busy_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        busy_ = other.busy_;
        other.fd_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock() { Release(); }

bool FolderLock::Acquire(std::uint64_t device, std::uint64_t inode) {
    Release();
    busy_ = false;
    const std::string folder = Folder("locks");
    if (folder.empty()) return false;
    const std::string path = folder + "/" + IdentityName(device, inode) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // Only a lock held elsewhere counts as busy; other errors leave busy_ false. errno is put
        // back because close may change it.
        busy_ = error == EWOULDBLOCK;
        close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

// Closing the descriptor drops the lock. The file stays: if it were removed, one process could
// hold the old file while another locks a new one of the same name.
void FolderLock::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace platform::state
