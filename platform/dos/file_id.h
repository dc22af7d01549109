// Which file or folder a name is on the host: its device and inode. A name that a twin of
// another case, a namesake or a new folder has taken gets another.
#pragma once
#include <sys/stat.h>

#include <cstdint>

namespace platform::files {

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
    bool operator==(const FileId&) const = default;
};

inline FileId IdOf(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace platform::files
