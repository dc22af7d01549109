// What the DOS service files share: the pending I/O result, DOS codes for host errors,
// and DOS paths resolved through the drive table.
#pragma once
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/drivemap/drive_map.h"
#include "platform/runtime/dos_errors.h"

namespace platform::dos {

// The DOS code for a host errno value.
int CodeForErrno(int error);

// The DOS code of a resolution that failed (path not found for a missing drive or folder,
// as DOS's file functions give; missingName for a bad last name).
int CodeForFailure(drivemap::Failure failure, int missingName = dos_error::FileNotFound);

drivemap::Resolution Resolve(std::string_view path, PathOrigin origin = PathOrigin::Built);

}  // namespace platform::dos
