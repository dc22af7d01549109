#include "tools/zarpack/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "tools/zarpack/mz.h"

namespace zarpack {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::optional<std::vector<std::uint8_t>> ReadWhole(const fs::path& path, struct stat& st, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot read it: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "not a plain file";
        return std::nullopt;
    }
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = std::string("cannot read it: ") + (n < 0 ? std::strerror(errno) : "file shrank");
            close(fd);
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return data;
}

// The entry of a folder whose name is `name` without regard to case, if any.
std::optional<std::string> EntryLike(const fs::path& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    const std::string want = Upper(name);
    while (dirent* e = readdir(dir)) {
        if (Upper(e->d_name) == want) {
            found = e->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Renames `from` to `to` only if `to` does not exist.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second link, then the old name goes.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    if (unlink(from.c_str()) != 0) {
        const int saved = errno;
        unlink(to.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Outcome Refused(const std::string& name, const std::string& why) { return {1, name + " not packed: " + why}; }

}  // namespace

Outcome PackFile(const fs::path& original, const std::string& dosName, const fs::path& workFolder) {
    struct stat st {};
    std::string why;
    const auto data = ReadWhole(original, st, why);
    if (!data) return Refused(dosName, why);
    const ReadResult read = ReadProgram(*data);
    if (!read.program) return Refused(dosName, read.why);
    const PackResult packed = Pack(*read.program, data->size());
    if (packed.file.empty()) return Refused(dosName, packed.why);
    // The packed program is expanded in the host before anything is written.
    const ReadResult back = Unpack(packed.file);
    const std::string diff = back.program ? Compare(*read.program, *back.program) : back.why;
    if (!diff.empty()) return Refused(dosName, "self-check failed: " + diff);

    const auto point = dosName.rfind('.');
    const std::string backupName = dosName.substr(0, point) + ".old";
    const fs::path folder = original.parent_path().empty() ? fs::path(".") : original.parent_path();
    const fs::path backup = folder / backupName;
    const fs::path target = workFolder / dosName;

    if (const auto e = EntryLike(folder, backupName)) return Refused(dosName, *e + " already exists");
    if (const auto e = EntryLike(workFolder, dosName); e && !SameFile(workFolder / *e, original))
        return Refused(dosName, "a file " + *e + " is in the way in the current directory");

    std::string temp = (workFolder / ".zarpack-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return Refused(dosName, std::string("cannot write in the current directory: ") + std::strerror(errno));
    const bool written = WriteAll(fd, packed.file) && fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
    const int writeErr = errno;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return Refused(dosName, std::string("cannot write in the current directory: ") + std::strerror(writeErr));
    }
    if (!RenameNoReplace(original, backup)) {
        const int err = errno;
        unlink(temp.c_str());
        return Refused(dosName, "cannot rename it to " + backupName + ": " + std::strerror(err));
    }
    if (!RenameNoReplace(temp, target)) {
        const int err = errno;
        RenameNoReplace(backup, original);
        unlink(temp.c_str());
        return Refused(dosName, std::string("cannot put the packed program in place: ") + std::strerror(err));
    }
    char figures[96];
    std::snprintf(figures, sizeof figures, "%zu -> %zu bytes (%.1f%%)", data->size(), packed.file.size(),
                  100.0 * static_cast<double>(packed.file.size()) / static_cast<double>(data->size()));
    // One line that fits the 80-column screen it is shown on, even for 8.3 names.
    return {0, dosName + " packed " + figures + ", backup " + backupName};
}

Outcome TestFiles(const fs::path& packedPath, const fs::path& originalPath) {
    struct stat st {};
    std::string why;
    const auto packed = ReadWhole(packedPath, st, why);
    if (!packed) return {2, packedPath.string() + ": " + why};
    const auto original = ReadWhole(originalPath, st, why);
    if (!original) return {2, originalPath.string() + ": " + why};
    const ReadResult a = ReadProgram(*original);
    if (!a.program) return {2, originalPath.string() + ": " + a.why};
    const ReadResult b = Unpack(*packed);
    if (!b.program) return {1, packedPath.string() + ": " + b.why};
    const std::string diff = Compare(*a.program, *b.program);
    if (!diff.empty()) return {1, "MISMATCH: " + diff};
    return {0, "OK: " + packedPath.filename().string() + " expands to " + originalPath.filename().string() + " (" +
                   std::to_string(a.program->image.size()) + " bytes, " +
                   std::to_string(a.program->relocations.size()) + " relocations)"};
}

}  // namespace zarpack
