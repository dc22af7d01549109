/*
 * Keeps the pending I/O result and turns host errors and path failures into DOS codes. SetResult
 * stores a code, PendingResult looks at it without clearing it, and IOResult takes it and leaves
 * 0; CheckIO goes through IOResult, so the code is already cleared when RunError gets it.
 */
#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_setup.h"
#include "platform/dos_state.h"
#include "platform/exit_chain.h"
#include "platform/folder_cache.h"

int DosError = 0;

namespace {
int pendingResult = 0;
}  // namespace

namespace platform::dos {

void SetResult(int code) { pendingResult = code; }
int PendingResult() { return pendingResult; }

int CodeForErrno(int error) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case ENOSPC: return 101;
    case EIO: return 100;
    default: return 5;  // EACCES, EPERM, EISDIR, EEXIST, ELOOP, EROFS, EBUSY ...
    }
}

// The caller picks the code for a bad name; a missing drive and a missing folder both give 3.
int CodeForFailure(drivemap::Failure failure, int missingName) {
    switch (failure) {
    case drivemap::Failure::None: return 0;
    case drivemap::Failure::BadName: return missingName;
    case drivemap::Failure::NoDrive:
    case drivemap::Failure::PathNotFound: return 3;
    }
    return 3;
}

drivemap::Resolution Resolve(std::string_view path, PathOrigin origin) {
    return origin == PathOrigin::NamedByUser ? drivemap::ResolveNamedByUser(DriveTable(), path)
                                             : drivemap::Resolve(DriveTable(), path, &ListedEntries);
}

}  // namespace platform::dos

// A second call in a row gives 0, so a caller that needs the code twice must keep it.
int IOResult() {
    int code = pendingResult;
    pendingResult = 0;
    return code;
}

void CheckIO() {
    int code = IOResult();
    if (code != 0) RunError(code);
}
