/*
 * Turns host errors and failed path resolutions into DOS codes, and resolves paths for the file
 * and search services. Callers resolve first, pass a failure to CodeForFailure, and use
 * CodeForErrno for host calls that fail afterwards.
 */
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/folder_cache.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

int DosError = 0;

namespace platform::dos {

int CodeForErrno(int error) {
    switch (error) {
        case 0: return 0;
        case ENOENT: return dos_error::FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return dos_error::PathNotFound;
        case EMFILE:
        case ENFILE: return dos_error::TooManyOpenFiles;
        case EBADF: return dos_error::InvalidHandle;
        case ENOMEM: return dos_error::NotEnoughMemory;
        case EXDEV: return dos_error::NotSameDevice;
        case ENOSPC: return run_error::DiskWrite;
        case EIO: return run_error::DiskRead;
        // Any errno not listed reads as access denied, so an unknown failure never passes for
        // success.
        default: return dos_error::AccessDenied;  // EACCES, EPERM, EISDIR, EEXIST, ELOOP, EROFS, EBUSY ...
    }
}

// Only a bad last name depends on the caller: Reset keeps FileNotFound, Rewrite passes
// PathNotFound.
int CodeForFailure(drivemap::Failure failure, int missingName) {
    switch (failure) {
        case drivemap::Failure::None: return 0;
        case drivemap::Failure::BadName: return missingName;
        case drivemap::Failure::NoDrive:
        case drivemap::Failure::PathNotFound: return dos_error::PathNotFound;
    }
    return dos_error::PathNotFound;
}

// Only built paths use the kept folder listings.
drivemap::Resolution Resolve(std::string_view path, PathOrigin origin) {
    return origin == PathOrigin::NamedByUser ? drivemap::ResolveNamedByUser(DriveTable(), path)
                                             : drivemap::Resolve(DriveTable(), path, &KeptFolders());
}

}  // namespace platform::dos
