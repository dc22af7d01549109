// Text files, Erase and Rename on the host, with DOS result codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/beneath.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/folder_cache.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

namespace {

using platform::dos::CodeForErrno;
using platform::dos::CodeForFailure;
using platform::dos::SetResult;

constexpr std::size_t kMaxName = 79;
constexpr char kCtrlZ = 26;
constexpr std::size_t kReadChunk = 4096;

// A file without any write permission bit is read-only, whoever runs the program.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Resolved DOS paths never follow a link; a host path is the host's business.
int OpenFlags(const drivemap::Resolution& r) { return O_CLOEXEC | (r.drive == -2 ? 0 : O_NOFOLLOW); }
int StatFlags(const drivemap::Resolution& r) { return r.drive == -2 ? 0 : AT_SYMLINK_NOFOLLOW; }

// Where a resolved entry is: its folder reached from its drive's folder with no link
// followed (platform/dos/beneath.h), and its name there. Every operation below works
// on that folder, so no folder swapped for a link meanwhile leads it out of the drive.
using platform::dos::Place;
using platform::dos::PlaceOf;

bool StatAt(const Place& at, const drivemap::Resolution& r, struct stat& st) {
    return platform::dos::StatAt(at, st, StatFlags(r));
}

int OpenAt(const Place& at, const drivemap::Resolution& r, int flags, mode_t mode = 0) {
    return platform::dos::OpenAt(at, flags | OpenFlags(r), mode);
}

// The same for a folder: nothing is created, removed or renamed in it.
bool InReadOnlyFolder(const Place& at) {
    struct stat st {};
    return at.folder && ::fstat(at.folder.get(), &st) == 0 && IsReadOnly(st);
}

void CloseHandle(FileVar& f) {
    if (f.handle >= 0) ::close(f.handle);
    f.handle = -1;
    f.mode = FileVar::Mode::Closed;
    f.readAhead.clear();
    f.readPos = 0;
    f.atEnd = false;
}

// Reading needs a file open for input; anything else ends the program.
void CheckReadable(const TextFile& f) {
    if (f.mode == FileVar::Mode::Closed) RunError(run_error::FileNotOpen);
    if (f.mode == FileVar::Mode::Output) RunError(run_error::FileNotOpenForInput);
}

// The next character of the file without taking it; false at the physical end.
bool Peek(TextFile& f, char& c) {
    if (f.readPos >= f.readAhead.size() && !f.atEnd) {
        f.readAhead.resize(kReadChunk);
        ssize_t n;
        do {
            n = ::read(f.handle, f.readAhead.data(), kReadChunk);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            f.readAhead.clear();
            RunError(run_error::DiskRead);
        }
        f.readAhead.resize(static_cast<std::size_t>(n));
        f.readPos = 0;
        if (n == 0) f.atEnd = true;
    }
    if (f.readPos >= f.readAhead.size()) return false;
    c = f.readAhead[f.readPos];
    return true;
}

bool AtLineEnd(char c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

// Takes an opened descriptor as the file's handle, provided it is a regular file (the
// name may have been swapped for something else since it was looked at); else closes it.
void TakeRegularFile(FileVar& f, int fd, FileVar::Mode mode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SetResult(dos_error::AccessDenied);
    }
    f.handle = fd;
    f.mode = mode;
    SetResult(0);
}

}  // namespace

void Assign(FileVar& f, std::string_view name, PathOrigin origin) {
    CloseHandle(f);
    f.origin = origin;
    f.name = std::string(origin == PathOrigin::NamedByUser ? name : name.substr(0, kMaxName));
}

void Reset(FileVar& f) {
    CloseHandle(f);
    auto r = platform::dos::Resolve(f.name, f.origin);
    if (r.failure != drivemap::Failure::None) return SetResult(CodeForFailure(r.failure));
    if (!r.exists) return SetResult(dos_error::FileNotFound);
    if (r.directory) return SetResult(dos_error::AccessDenied);
    // Only a regular file opens: a FIFO, socket or device is refused before it is opened
    // (opening a FIFO would wait for a writer), and O_NONBLOCK covers a swap meanwhile.
    const Place at = PlaceOf(r);
    struct stat st {};
    if (!StatAt(at, r, st)) return SetResult(CodeForErrno(errno));
    if (!S_ISREG(st.st_mode)) return SetResult(dos_error::AccessDenied);
    int fd = OpenAt(at, r, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return SetResult(CodeForErrno(errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    TakeRegularFile(f, fd, FileVar::Mode::Input);
}

void Rewrite(FileVar& f) {
    const platform::FolderListingsDropped dropped;
    CloseHandle(f);
    auto r = platform::dos::Resolve(f.name, f.origin);
    if (r.failure != drivemap::Failure::None) return SetResult(CodeForFailure(r.failure, dos_error::PathNotFound));
    const Place at = PlaceOf(r);
    struct stat st {};
    if (r.exists) {
        if (r.directory) return SetResult(dos_error::AccessDenied);
        if (StatAt(at, r, st) && IsReadOnly(st)) return SetResult(dos_error::AccessDenied);
    } else if (InReadOnlyFolder(at)) {
        return SetResult(dos_error::AccessDenied);
    }
    int fd = OpenAt(at, r, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return SetResult(CodeForErrno(errno));
    TakeRegularFile(f, fd, FileVar::Mode::Output);
}

void RewriteNew(FileVar& f) {
    const platform::FolderListingsDropped dropped;
    CloseHandle(f);
    auto r = platform::dos::Resolve(f.name, f.origin);
    if (r.failure != drivemap::Failure::None) return SetResult(CodeForFailure(r.failure, dos_error::PathNotFound));
    if (r.exists) return SetResult(dos_error::FileExists);
    const Place at = PlaceOf(r);
    if (InReadOnlyFolder(at)) return SetResult(dos_error::AccessDenied);
    // O_EXCL: a name that turned up meanwhile (a link included) fails instead of being emptied.
    int fd = OpenAt(at, r, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return SetResult(errno == EEXIST ? dos_error::FileExists : CodeForErrno(errno));
    f.handle = fd;
    f.mode = FileVar::Mode::Output;
    SetResult(0);
}

void Close(FileVar& f) {
    if (f.mode == FileVar::Mode::Closed) return SetResult(run_error::FileNotOpen);
    int fd = f.handle;
    f.handle = -1;
    CloseHandle(f);
    SetResult(fd >= 0 && ::close(fd) != 0 ? CodeForErrno(errno) : 0);
}

void Erase(FileVar& f) {
    const platform::FolderListingsDropped dropped;
    auto r = platform::dos::Resolve(f.name, f.origin);
    if (r.failure != drivemap::Failure::None) return SetResult(CodeForFailure(r.failure));
    if (!r.exists) return SetResult(dos_error::FileNotFound);
    const Place at = PlaceOf(r);
    struct stat st {};
    if (!StatAt(at, r, st)) return SetResult(CodeForErrno(errno));
    if (!S_ISREG(st.st_mode) || IsReadOnly(st) || InReadOnlyFolder(at)) return SetResult(dos_error::AccessDenied);
    SetResult(::unlinkat(at.folder.get(), at.name.c_str(), 0) == 0 ? 0 : CodeForErrno(errno));
}

void Rename(FileVar& f, std::string_view newName) {
    const platform::FolderListingsDropped dropped;
    const std::string target(newName.substr(0, kMaxName));
    auto from = platform::dos::Resolve(f.name, f.origin);
    if (from.failure != drivemap::Failure::None) return SetResult(CodeForFailure(from.failure));
    if (!from.exists) return SetResult(dos_error::FileNotFound);
    auto to = platform::dos::Resolve(target);
    if (to.failure != drivemap::Failure::None) return SetResult(CodeForFailure(to.failure, dos_error::PathNotFound));
    if (to.drive != from.drive) return SetResult(dos_error::NotSameDevice);
    if (to.exists) return SetResult(dos_error::AccessDenied);

    const Place fromAt = PlaceOf(from), toAt = PlaceOf(to);
    if (!toAt.folder) return SetResult(CodeForErrno(toAt.error));
    struct stat st {};
    if (!StatAt(fromAt, from, st)) return SetResult(CodeForErrno(errno));
    if (S_ISREG(st.st_mode) && IsReadOnly(st)) return SetResult(dos_error::AccessDenied);
    // A folder is renamed in its own folder only; DOS cannot move one.
    struct stat fromFolder {
    }, toFolder{};
    const bool sameFolder = ::fstat(fromAt.folder.get(), &fromFolder) == 0 &&
                            ::fstat(toAt.folder.get(), &toFolder) == 0 && fromFolder.st_dev == toFolder.st_dev &&
                            fromFolder.st_ino == toFolder.st_ino;
    if (from.directory && !sameFolder) return SetResult(dos_error::AccessDenied);
    if (InReadOnlyFolder(fromAt) || InReadOnlyFolder(toAt)) return SetResult(dos_error::AccessDenied);

    // Never onto an existing name, not even one that appears meanwhile.
    const int fromFd = fromAt.folder.get(), toFd = toAt.folder.get();
    const char *fromName = fromAt.name.c_str(), *toName = toAt.name.c_str();
    if (::renameat2(fromFd, fromName, toFd, toName, RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error != EINVAL && error != ENOSYS)
            return SetResult(error == EEXIST ? dos_error::AccessDenied : CodeForErrno(error));
        // The file system cannot rename without replacing: a second name, then the old goes.
        if (!S_ISREG(st.st_mode)) return SetResult(dos_error::AccessDenied);
        if (::linkat(fromFd, fromName, toFd, toName, 0) != 0)
            return SetResult(errno == EEXIST ? dos_error::AccessDenied : CodeForErrno(errno));
        if (::unlinkat(fromFd, fromName, 0) != 0) {
            const int unlinkError = errno;
            ::unlinkat(toFd, toName, 0);
            return SetResult(CodeForErrno(unlinkError));
        }
    }
    f.name = target;
    f.origin = PathOrigin::Built;
    SetResult(0);
}

std::string ReadChars(TextFile& f, std::size_t maxChars) {
    CheckReadable(f);
    std::string out;
    char c;
    while (out.size() < maxChars && Peek(f, c) && !AtLineEnd(c)) {
        out += c;
        ++f.readPos;
    }
    SetResult(0);
    return out;
}

void ReadLineEnd(TextFile& f) {
    CheckReadable(f);
    char c;
    while (Peek(f, c) && !AtLineEnd(c)) ++f.readPos;
    if (Peek(f, c) && c != kCtrlZ) {
        ++f.readPos;
        if (c == '\r' && Peek(f, c) && c == '\n') ++f.readPos;
    }
    SetResult(0);
}
