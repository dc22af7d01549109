#include "tools/zarpack/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/drivemap/drive_map.h"
#include "tools/zarpack/mz.h"
#include "tools/zarpack/words.h"

namespace zarpack {
namespace {

namespace fs = std::filesystem;

// Overlays are copied in pieces of this size.
constexpr std::size_t kPiece = 1 << 20;

// Reads up to n bytes at `at`; fewer only where the file ends.
bool ReadAt(int fd, std::uint64_t at, std::size_t n, std::vector<std::uint8_t>& out, std::string& why) {
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, out.data() + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return true;
}

// A program file open for reading. What DOS loads of it (the header and the load
// image, as far as the file has them) is held in memory; what follows, an overlay of
// any size, stays in the file and is copied from it in pieces.
struct Input {
    int fd = -1;
    struct stat st {};
    std::vector<std::uint8_t> head;
    std::uint64_t OverlayAt() const { return head.size(); }
    std::uint64_t OverlayBytes() const { return static_cast<std::uint64_t>(st.st_size) - head.size(); }

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (fd >= 0) close(fd);
    }
};

// Opens a program and reads what DOS would load of it. A load image too large for any
// DOS is refused by the size its header gives, before it is read; so is a new-style
// executable whose header lies beyond the image.
bool Open(const fs::path& path, Input& in, std::string& why) {
    in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (fstat(in.fd, &in.st) != 0 || !S_ISREG(in.st.st_mode)) {
        why = "not a plain file";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(in.st.st_size);
    if (!ReadAt(in.fd, 0, 0x40, in.head, why)) return false;
    const auto& h = in.head;
    if (h.size() < 0x1C || !((h[0] == 'M' && h[1] == 'Z') || (h[0] == 'Z' && h[1] == 'M'))) return true;
    const std::uint32_t lastPage = Word(h, 2), pages = Word(h, 4), headerBytes = Word(h, 8) * 16u;
    const std::uint32_t imageEnd = pages * 512u - (lastPage != 0 && lastPage < 512 ? 512u - lastPage : 0u);
    if (imageEnd > headerBytes && imageEnd - headerBytes > kMaxImageBytes) {
        why = "image too large for conventional memory";
        return false;
    }
    if (const auto at = NewStyleOffset(h); at && *at >= imageEnd && std::uint64_t{*at} + 2 <= size) {
        std::vector<std::uint8_t> signature;
        if (!ReadAt(in.fd, *at, 4, signature, why)) return false;
        if (const char* kind = NewStyleSignature(signature)) {
            why = std::string("a new-style (") + kind + ") executable";
            return false;
        }
    }
    return ReadAt(in.fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, imageEnd)), in.head, why);
}

// The entry of a folder whose name is `name` without regard to case, if any.
std::optional<std::string> EntryLike(const fs::path& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    const std::string want = drivemap::ToUpper(name);
    while (dirent* e = readdir(dir)) {
        if (drivemap::ToUpper(e->d_name) == want) {
            // Copied into a string here, as the entry does not outlive closedir.
            found = e->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Renames `from` to `to` only if `to` does not exist.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean that the flag or the call is not supported. Any other, such as EEXIST,
    // is a real refusal, left in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second link, then the old name goes.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    // With both names in place, failing to remove the old one means taking the new one away again.
    // errno is kept across that unlink because Replace reports it.
    if (unlink(from.c_str()) != 0) {
        const int saved = errno;
        unlink(to.c_str());
        errno = saved;
        return false;
    }
    return true;
}

// write may take only part of the data, so the loop goes on from where it stopped.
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

// Copies `bytes` bytes of `from` at `at` to the end of `to`; false when the file has fewer.
bool CopyRange(int from, std::uint64_t at, std::uint64_t bytes, int to) {
    std::vector<std::uint8_t> piece;
    std::string why;
    while (bytes > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kPiece));
        if (!ReadAt(from, at, n, piece, why) || piece.size() != n || !WriteAll(to, piece)) return false;
        at += n;
        bytes -= n;
    }
    return true;
}

// Puts `content` into the work folder under dosName and renames the file it came from
// beside itself to NAME.old; refuses, changing nothing, when either name is taken.
// Empty when `back`, a packed file's unpacked program, starts as the program read from
// `original` would and gives back its file byte for byte; otherwise the difference.
std::string Check(const Program& original, const ReadResult& back) {
    if (!back.program) return back.why;
    // ToPack is told whether the unpacked program carries an EXEPACK layout, so that both sides
    // are compared in the same form.
    return Compare(ToPack(original, back.program->exepack.has_value()), *back.program);
}

// The file written is `content` followed by the overlay of `from`, copied from its file.
Outcome Replace(const fs::path& original, const std::string& dosName, const fs::path& workFolder,
                const std::vector<std::uint8_t>& content, const Input& from, const std::string& done,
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
    errno = 0;
    const bool written = WriteAll(fd, content);
    const bool copied = written && CopyRange(from.fd, from.OverlayAt(), from.OverlayBytes(), fd);
    struct stat now {};
    // The overlay is read while the result is written: the file must not have changed meanwhile.
    const bool same = copied && fstat(from.fd, &now) == 0 && now.st_size == from.st.st_size &&
                      now.st_mtim.tv_sec == from.st.st_mtim.tv_sec && now.st_mtim.tv_nsec == from.st.st_mtim.tv_nsec;
    const bool kept = same && fchmod(fd, from.st.st_mode & 07777) == 0 && fsync(fd) == 0;
    const int writeErr = errno;
    if (close(fd) != 0 || !kept) {
        unlink(temp.c_str());
        if (written && !same) return refuse("it changed while it was read");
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

// Whether two files end in the same overlay, compared piece by piece; otherwise why not.
bool SameOverlay(const Input& a, const Input& b, std::string& why) {
    if (a.OverlayBytes() != b.OverlayBytes()) {
        why = "overlays differ in length";
        return false;
    }
    std::vector<std::uint8_t> pa, pb;
    for (std::uint64_t done = 0; done < a.OverlayBytes(); done += kPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(a.OverlayBytes() - done, kPiece));
        if (!ReadAt(a.fd, a.OverlayAt() + done, n, pa, why) || !ReadAt(b.fd, b.OverlayAt() + done, n, pb, why))
            return false;
        if (pa != pb) {
            why = "overlays differ";
            return false;
        }
    }
    return true;
}

}  // namespace

Outcome PackFile(const fs::path& original, const std::string& dosName, const fs::path& workFolder,
                 const PackOptions& options) {
    auto refuse = [&](const std::string& why) { return Outcome{1, dosName + " not packed: " + why}; };
    Input in;
    std::string why;
    if (!Open(original, in, why)) return refuse(why);
    const ReadResult read = ReadProgram(in.head);
    if (!read.program) return refuse(read.why);
    const Program program = ToPack(*read.program, options.unpackExepack);
    // The overlay follows either file as it is, so the sizes compared leave it out.
    const PackResult packed = Pack(program, in.head.size(), options);
    if (packed.file.empty()) return refuse(packed.why);
    // The packed program is expanded in the host before anything is written.
    const std::string diff = Check(*read.program, Unpack(packed.file));
    if (!diff.empty()) return refuse("self-check failed: " + diff);
    const auto size = static_cast<std::uint64_t>(in.st.st_size), result = packed.file.size() + in.OverlayBytes();
    char figures[96];
    std::snprintf(figures, sizeof figures, "packed %llu -> %llu bytes (%.1f%%)", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(result),
                  100.0 * static_cast<double>(result) / static_cast<double>(size));
    return Replace(original, dosName, workFolder, packed.file, in, figures, "not packed");
}

Outcome UnpackFile(const fs::path& packed, const std::string& dosName, const fs::path& workFolder) {
    auto refuse = [&](const std::string& why) { return Outcome{1, dosName + " not unpacked: " + why}; };
    Input in;
    std::string why;
    if (!Open(packed, in, why)) return refuse(why);
    const ReadResult back = Unpack(in.head);
    if (!back.program) return refuse(back.why);
    const std::vector<std::uint8_t> original = FileOf(*back.program);
    const std::string done = "unpacked " + std::to_string(in.st.st_size) + " -> " +
                             std::to_string(original.size() + in.OverlayBytes()) + " bytes";
    return Replace(packed, dosName, workFolder, original, in, done, "not unpacked");
}

Outcome TestFiles(const fs::path& packedPath, const fs::path& originalPath) {
    Input packed, original;
    std::string why;
    if (!Open(packedPath, packed, why)) return {2, packedPath.string() + ": " + why};
    if (!Open(originalPath, original, why)) return {2, originalPath.string() + ": " + why};
    const ReadResult a = ReadProgram(original.head);
    if (!a.program) return {2, originalPath.string() + ": " + a.why};
    const ReadResult b = Unpack(packed.head);
    if (!b.program) return {1, packedPath.string() + ": " + b.why};
    // A mismatch names both files, as the OK line does, so that one line of many says which pair differs.
    const std::string pair = packedPath.filename().string() + " does not expand to " + originalPath.filename().string();
    const std::string diff = Check(*a.program, b);
    if (!diff.empty()) return {1, "MISMATCH: " + pair + ": " + diff};
    if (!SameOverlay(packed, original, why)) return {1, "MISMATCH: " + pair + ": " + why};
    return {0, "OK: " + packedPath.filename().string() + " expands to " + originalPath.filename().string() + " (" +
                   std::to_string(a.program->image.size()) + " bytes, " +
                   std::to_string(a.program->relocations.size()) + " relocations)"};
}

}  // namespace zarpack
