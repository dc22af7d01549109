#include "platform/dos/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/dos/dos_setup.h"

namespace platform::dos {

namespace {

enum class Openat2 { Unknown, Present, Absent };
Openat2 openat2State = Openat2::Unknown;
bool openat2Allowed = true;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder a resolution starts from: its drive's, the start folder for the start
// folder's own drive, nothing for a host path.
const std::string* RootOf(const drivemap::Resolution& r) {
    const auto& table = DriveTable();
    if (r.drive >= 0 && r.drive < 26) return &table.folders[drivemap::Slot(r.drive)];
    if (r.drive == -1) return &table.startFolder;
    return nullptr;
}

// The part of hostPath below root ("" for root itself), or false when root does not hold it.
bool Below(const std::string& root, const std::string& hostPath, std::string& relative) {
    if (hostPath == root) {
        relative.clear();
        return true;
    }
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (hostPath.compare(0, prefix.size(), prefix) != 0) return false;
    relative = hostPath.substr(prefix.size());
    return true;
}

// One name at a time, each opened below the last with no link followed.
int WalkByNames(int rootFd, std::string_view relative) {
    int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    while (fd >= 0 && !relative.empty()) {
        const auto cut = relative.find('/');
        const std::string name(relative.substr(0, cut));
        relative = cut == std::string_view::npos ? std::string_view() : relative.substr(cut + 1);
        if (name.empty()) continue;
        if (name == "." || name == "..") {  // Resolve never builds them; never up and out
            ::close(fd);
            errno = EXDEV;
            return -1;
        }
        const int next = ::openat(fd, name.c_str(), kFolderFlags);
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

int Walk(int rootFd, const std::string& relative) {
    if (relative.empty()) return ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (openat2Allowed && openat2State != Openat2::Absent) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EINVAL && errno != EPERM)) {
            openat2State = Openat2::Present;
            return static_cast<int>(fd);
        }
        // No openat2 here (an old kernel, or a filter that forbids it): by names from now on.
        if (openat2State == Openat2::Unknown) openat2State = Openat2::Absent;
    }
    return WalkByNames(rootFd, relative);
}

// The folder at hostFolder, reached from the resolution's root with no link followed.
Fd OpenBeneath(const drivemap::Resolution& r, const std::string& hostFolder) {
    const std::string* root = RootOf(r);
    if (root == nullptr) return Fd(::open(hostFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string relative;
    if (!Below(*root, hostFolder, relative)) {
        errno = EXDEV;
        return Fd();
    }
    const Fd rootFd(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) return Fd();
    return Fd(Walk(rootFd.get(), relative));
}

std::string FolderOf(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Place PlaceOf(const drivemap::Resolution& r, const std::string& hostName) {
    Place place;
    if (r.driveRoot || r.hostPath.empty()) {
        place.error = EINVAL;  // a drive's root has no place in a folder of the drive
        return place;
    }
    place.name = hostName.empty() ? r.hostPath.substr(r.hostPath.find_last_of('/') + 1) : hostName;
    place.folder = OpenBeneath(r, FolderOf(r.hostPath));
    if (!place.folder) place.error = errno;
    return place;
}

bool StatAt(const Place& at, struct stat& st, int flags) {
    if (!at.folder) {
        errno = at.error;
        return false;
    }
    return ::fstatat(at.folder.get(), at.name.c_str(), &st, flags) == 0;
}

int OpenAt(const Place& at, int flags, unsigned mode) {
    if (!at.folder) {
        errno = at.error;
        return -1;
    }
    return ::openat(at.folder.get(), at.name.c_str(), flags, static_cast<mode_t>(mode));
}

Fd OpenFolder(const drivemap::Resolution& r) { return OpenBeneath(r, r.hostPath); }

Fd ReadableFolder(const Place& place) {
    if (!place.folder) return Fd();
    return Fd(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void UseOpenat2(bool on) {
    openat2Allowed = on;
    if (on) openat2State = Openat2::Unknown;
}

}  // namespace platform::dos
