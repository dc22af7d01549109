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

#include "platform/drivemap/drive_map.h"
#include "tools/zarpack/mz.h"

namespace zarpack {
namespace {

namespace fs = std::filesystem;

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
    const std::string want = drivemap::ToUpper(name);
    while (dirent* e = readdir(dir)) {
        if (drivemap::ToUpper(e->d_name) == want) {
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

// Puts `content` into the work folder under dosName and renames the file it came from
// beside itself to NAME.old; refuses, changing nothing, when either name is taken.
// Empty when `back`, a packed file's unpacked program, starts as the program read from
// `original` would and gives back its file byte for byte; otherwise the difference.
std::string Check(const Program& original, const ReadResult& back) {
    if (!back.program) return back.why;
    return Compare(ToPack(original, back.program->exepack.has_value()), *back.program);
}

Outcome Replace(const fs::path& original, const std::string& dosName, const fs::path& workFolder,
                const std::vector<std::uint8_t>& content, mode_t mode, const std::string& done,
                const std::string& refused) {
    auto refuse = [&](const std::string& why) { return Outcome{1, dosName + " " + refused + ": " + why}; };
    const auto point = dosName.rfind('.');
    const std::string backupName = dosName.substr(0, point) + ".old";
    const fs::path folder = original.parent_path().empty() ? fs::path(".") : original.parent_path();
    const fs::path backup = folder / backupName;
    const fs::path target = workFolder / dosName;

    if (const auto e = EntryLike(folder, backupName)) return refuse(*e + " already exists");
    if (const auto e = EntryLike(workFolder, dosName); e && !SameFile(workFolder / *e, original))
        return refuse("a file " + *e + " is in the way in the current directory");

    std::string temp = (workFolder / ".zarpack-XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return refuse(std::string("cannot write in the current directory: ") + std::strerror(errno));
    const bool written = WriteAll(fd, content) && fchmod(fd, mode & 07777) == 0 && fsync(fd) == 0;
    const int writeErr = errno;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return refuse(std::string("cannot write in the current directory: ") + std::strerror(writeErr));
    }
    if (!RenameNoReplace(original, backup)) {
        const int err = errno;
        unlink(temp.c_str());
        return refuse("cannot rename it to " + backupName + ": " + std::strerror(err));
    }
    if (!RenameNoReplace(temp, target)) {
        const int err = errno;
        RenameNoReplace(backup, original);
        unlink(temp.c_str());
        return refuse(std::string("cannot put the result in place: ") + std::strerror(err));
    }
    // One line that fits the 80-column screen it is shown on, even for 8.3 names.
    return {0, dosName + " " + done + ", backup " + backupName};
}

}  // namespace

Outcome PackFile(const fs::path& original, const std::string& dosName, const fs::path& workFolder,
                 const PackOptions& options) {
    auto refuse = [&](const std::string& why) { return Outcome{1, dosName + " not packed: " + why}; };
    struct stat st {};
    std::string why;
    const auto data = ReadWhole(original, st, why);
    if (!data) return refuse(why);
    const ReadResult read = ReadProgram(*data);
    if (!read.program) return refuse(read.why);
    const Program program = ToPack(*read.program, options.unpackExepack);
    const PackResult packed = Pack(program, data->size(), options);
    if (packed.file.empty()) return refuse(packed.why);
    // The packed program is expanded in the host before anything is written.
    const std::string diff = Check(*read.program, Unpack(packed.file));
    if (!diff.empty()) return refuse("self-check failed: " + diff);
    char figures[96];
    std::snprintf(figures, sizeof figures, "packed %zu -> %zu bytes (%.1f%%)", data->size(), packed.file.size(),
                  100.0 * static_cast<double>(packed.file.size()) / static_cast<double>(data->size()));
    return Replace(original, dosName, workFolder, packed.file, st.st_mode, figures, "not packed");
}

Outcome UnpackFile(const fs::path& packed, const std::string& dosName, const fs::path& workFolder) {
    auto refuse = [&](const std::string& why) { return Outcome{1, dosName + " not unpacked: " + why}; };
    struct stat st {};
    std::string why;
    const auto data = ReadWhole(packed, st, why);
    if (!data) return refuse(why);
    const ReadResult back = Unpack(*data);
    if (!back.program) return refuse(back.why);
    const std::vector<std::uint8_t> original = FileOf(*back.program);
    const std::string done = "unpacked " + std::to_string(data->size()) + " -> " + std::to_string(original.size()) + " bytes";
    return Replace(packed, dosName, workFolder, original, st.st_mode, done, "not unpacked");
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
    const std::string diff = Check(*a.program, b);
    if (!diff.empty()) return {1, "MISMATCH: " + diff};
    return {0, "OK: " + packedPath.filename().string() + " expands to " + originalPath.filename().string() + " (" +
                   std::to_string(a.program->image.size()) + " bytes, " +
                   std::to_string(a.program->relocations.size()) + " relocations)"};
}

}  // namespace zarpack
