/*
 * Puts the programs a logged run packed back to their originals. RunUndo chooses and reads the
 * log, locks the drive folders and opens a log of its own before it touches a program; then
 * UndoOne handles each packed entry, and one that must be left does not stop the rest. Files are
 * recognised by size and hash, and reached through a descriptor of their folder instead of by full
 * path. The original and the packed program swap names first, and the packed one is removed only
 * after a further check, so an interruption between these steps leaves both on disk.
 */
#include "batch/run_undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch/file_journal.h"
#include "batch/run_log.h"
#include "platform/dos/state_folder.h"
#include "platform/drivemap/drive_map.h"
#include "platform/runtime/content_hash.h"
#include "platform/runtime/plain_output.h"
#include "platform/runtime/write_all.h"
#include "tools/zarpack/mz.h"

namespace {

// A folder held open, so that every step on a program names the same folder.
class OpenFolder {
public:
    // A last path component that is a symbolic link is refused as well. A failure shows only as
    // fd() below 0, which the caller must test.
    explicit OpenFolder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// What stood at a name at one moment. A symbolic link or a directory sets any but not plain.
struct Entry {
    bool plain = false;  // a plain file stands at the name
    bool any = false;    // anything stands at the name
    ino_t inode = 0;
    std::int64_t size = 0;
    mode_t mode = 0;
};

Entry At(int folder, const std::string& name) {
    Entry e;
    struct stat st {};
    // An error of any kind looks like an empty name. That does no harm when a backup is then made,
    // because WriteNew refuses to write over an existing entry.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    e.any = true;
    e.plain = S_ISREG(st.st_mode);
    e.inode = st.st_ino;
    e.size = st.st_size;
    e.mode = st.st_mode;
    return e;
}

std::string HashAt(int folder, const std::string& name) {
    // O_NONBLOCK keeps the open from waiting forever if a named pipe has taken the file's place
    // since it was looked at.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string hash = platform::HashOfOpenFile(fd);
    ::close(fd);
    return hash;
}

// A size below 0 means the log did not know it, and only the hash decides. An empty hash never
// matches; otherwise a file that could not be opened, whose hash is empty too, would pass for one
// whose hash was not logged.
bool Holds(int folder, const std::string& name, std::int64_t size, const std::string& hash) {
    const Entry e = At(folder, name);
    return e.plain && (size < 0 || e.size == size) && !hash.empty() && HashAt(folder, name) == hash;
}

// Another entry of the folder that DOS would take for the name (the same name in another
// case): a compressor or DOS program would meet it instead.
bool TwinOf(int folder, const std::string& name) {
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and the
    // caller's stays open. The two share one read position, hence the rewind before reading.
    const int fd = ::dup(folder);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::rewinddir(dir);
    bool twin = false;
    // With the name GAME.old, an entry GAME.OLD is a twin, while GAME.old itself is not.
    const std::string upper = drivemap::ToUpper(name);
    while (const dirent* d = ::readdir(dir))
        if (d->d_name != name && drivemap::ToUpper(d->d_name) == upper) twin = true;
    ::closedir(dir);
    return twin;
}

// Gives an empty string when the file cannot be opened and a shortened one after a read error,
// without saying so; the caller has to check the content, as BackupFromZarpack does by hash.
std::string ReadAll(int folder, const std::string& name) {
    std::string data;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return data;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// Writes data as a new file (never over one), synced with its folder.
bool WriteNew(int folder, const std::string& name, const std::vector<std::uint8_t>& data, mode_t mode) {
    // Only the permission bits of mode are used, so a full st_mode can be passed in.
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) return false;
    // The data is synced before success is reported, because the packed program is removed later
    // on the strength of this file.
    const bool done = platform::WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !done) {
        ::unlinkat(folder, name.c_str(), 0);  // the half-written file this step made
        return false;
    }
    ::fsync(folder);
    return true;
}

// How one program came out of the undo.
struct Result {
    bool undone = false;
    std::string detail;
};

// The original from the packed program by zarpack's own expansion, written under the
// backup's name once its hash is the logged one.
Result BackupFromZarpack(int folder, const ProgramRecord& r, const std::string& place, const std::string& backup) {
    const std::string packed = ReadAll(folder, place);
    const zarpack::ReadResult back =
        zarpack::Unpack(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()));
    if (!back.program) return {false, "its backup is gone and it is not zarpack's (" + back.why + ")"};
    const std::vector<std::uint8_t> original = zarpack::FileOf(*back.program);
    // Nothing is written before this check, so an expansion that differs from the original in even
    // one byte leaves the folder as it was.
    if (platform::HashOf(std::string_view(reinterpret_cast<const char*>(original.data()), original.size())) !=
        r.hashBefore)
        return {false, "its backup is gone and zarpack does not give back the original"};
    // With the backup gone, the packed program is the only source for the file's permissions.
    if (!WriteNew(folder, backup, original, At(folder, place).mode))
        return {false, "the original could not be written as " + backup + ": " + std::strerror(errno)};
    // Success here means only that the backup exists again; UndoOne still has to exchange the two
    // files.
    return {true, {}};
}

Result UndoOne(const ProgramRecord& r) {
    const std::size_t slash = r.hostPath.rfind('/');
    if (slash == std::string::npos) return {false, "no host path in the log"};
    // For a program directly in the root, such as /A.EXE, the part before the slash is empty, so
    // "/" is named outright.
    const OpenFolder folder(slash == 0 ? "/" : r.hostPath.substr(0, slash));
    if (folder.fd() < 0) return {false, "its folder is gone"};
    const std::string place = r.hostPath.substr(slash + 1);
    std::string backup = r.backup;
    // Without a logged backup name, GAME.EXE gives GAME.old; a name without a dot just gets .old
    // added.
    if (backup.empty()) backup = place.substr(0, place.rfind('.')) + ".old";

    // An undo done before, or cut short after the exchange.
    if (Holds(folder.fd(), place, r.bytesBefore, r.hashBefore)) {
        // This is what an undo leaves when it ends between the exchange and the removal. The file
        // under the backup's name goes only if it is exactly the packed program; anything else
        // there is not touched, and the program still counts as undone.
        if (Holds(folder.fd(), backup, r.bytesAfter, r.hashAfter)) {
            if (::unlinkat(folder.fd(), backup.c_str(), 0) != 0)
                return {false, "the packed copy under " + backup + " could not be removed: " + std::strerror(errno)};
            ::fsync(folder.fd());
            return {true, "the packed copy left under " + backup + " removed"};
        }
        return {true, "already as before the run"};
    }
    if (!Holds(folder.fd(), place, r.bytesAfter, r.hashAfter)) return {false, "changed since the run"};
    std::string how = backup + " put back";
    // Tests any and not plain, so that a link or directory under the backup's name is not taken
    // for a missing backup: it goes to the branch below and is refused.
    if (!At(folder.fd(), backup).any) {
        if (TwinOf(folder.fd(), backup))
            return {false, "its backup is gone and another case of " + backup + " is in the way"};
        const Result made = BackupFromZarpack(folder.fd(), r, place, backup);
        if (!made.undone) return made;
        how = "expanded by zarpack";
    } else if (!Holds(folder.fd(), backup, r.bytesBefore, r.hashBefore)) {
        return {false, backup + " is not the original any more"};
    }

    // Both inodes are noted before the exchange, so that afterwards each can be looked for under
    // the other name.
    const Entry packed = At(folder.fd(), place), original = At(folder.fd(), backup);
    // The exchange is a single step: the program's name never stands empty, and on failure both
    // files keep their names.
    if (::renameat2(folder.fd(), place.c_str(), folder.fd(), backup.c_str(), RENAME_EXCHANGE) != 0)
        return {false, std::string("the two names could not change places: ") + std::strerror(errno)};
    ::fsync(folder.fd());
    // Only the very file the run left goes, and only with its content.
    if (At(folder.fd(), place).inode != original.inode || At(folder.fd(), backup).inode != packed.inode ||
        !Holds(folder.fd(), backup, r.bytesAfter, r.hashAfter))
        return {false, "changed during the undo; the original is at its place, " + backup + " kept"};
    // The folder was synced after the exchange, so the swap is on disk before the packed copy
    // goes.
    if (::unlinkat(folder.fd(), backup.c_str(), 0) != 0)
        return {false, "the original is at its place; the packed copy under " + backup +
                           " could not be removed: " + std::strerror(errno)};
    ::fsync(folder.fd());
    return {true, how};
}

// The log of the last run with a packed program still standing as the run left it.
std::string LastUndoableRun() {
    const std::vector<std::string> logs = runlog::Logs();
    // Goes from the newest log to the oldest and stops at the first match. Only the packed
    // programs are tested, not their backups, so UndoOne may still have to leave some of them. A
    // log that cannot be read has no entries and is passed over.
    for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
        if (runlog::IsUndoLog(*it)) continue;
        std::string why;
        for (const runlog::Entry& e : runlog::Read(*it, why))
            if (runlog::StandsAsLeft(e.record)) return *it;
    }
    return {};
}

std::string LogNamed(const char* given) {
    const std::string path = given;
    struct stat st {};
    // An existing file comes first, and a path with a slash is taken as given even if nothing is
    // there, so that Read names it in its error. Only a bare name is looked up in the logs folder.
    if (::stat(path.c_str(), &st) == 0 || path.find('/') != std::string::npos) return path;
    const std::string folder = platform::state::Folder("logs");
    return folder.empty() ? path : folder + "/" + path;
}

}  // namespace

int RunUndo(const char* logPath) {
    const std::string log = logPath != nullptr ? LogNamed(logPath) : LastUndoableRun();
    if (log.empty()) {
        platform::WriteOutput("zarnith: nothing to undo: no run's packed program stands as the run left it");
        return 0;
    }
    std::string why;
    const std::vector<runlog::Entry> entries = runlog::Read(log, why);
    // The error is told by why and not by an empty list, because a log with only its header is
    // valid and has no entries.
    if (!why.empty()) {
        platform::WriteError("zarnith: " + why);
        return 1;
    }

    // The drive folders, locked as a batch locks them.
    std::vector<platform::files::FileId> folders;
    std::string named;
    for (const runlog::Entry& e : entries) {
        struct stat st {};
        const std::string& folder = e.record.driveFolder;
        if (e.record.outcome != Outcome::Packed || ::stat(folder.c_str(), &st) != 0) continue;  // gone: left, named
        // Device and inode identify the folder, so two paths to the same folder give the same id.
        folders.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true});
        if (named.find(folder) == std::string::npos) named += (named.empty() ? "" : ", ") + folder;
    }
    // Lives until the function returns, past the last change to a program.
    BatchLocks locks;
    if (const auto taken = locks.Take(folders); taken != BatchLocks::Result::Held) {
        platform::WriteError("zarnith: " + named +
                             (taken == BatchLocks::Result::Busy
                                  ? ": in use by another Zarnith process"
                                  : std::string(": cannot be locked: ") + std::strerror(errno)) +
                             "; nothing undone");
        return 1;
    }
    runlog::LogFile undoLog;
    // Without a log nothing is undone, so this comes before the first change. Create may prune old
    // logs, even the one being undone, but its entries are already in memory.
    if (!undoLog.Create(true)) {
        platform::WriteError("zarnith: the undo's log cannot be written (" + undoLog.problem() + "); nothing undone");
        return 1;
    }

    std::string out = "zarnith: undoing " + log + "\n";
    // Stays true when the log has no packed program, and the exit status is then 0.
    bool allUndone = true;
    for (const runlog::Entry& e : entries) {
        const ProgramRecord& r = e.record;
        if (r.outcome != Outcome::Packed) continue;
        const Result result = UndoOne(r);
        allUndone = allUndone && result.undone;
        out += "zarnith: " + r.dosPath + ": " + (result.undone ? "undone, " : "left: ") + result.detail + "\n";
        ProgramRecord line = r;
        line.time = runlog::LocalTime();
        line.detail = result.detail + " (" + log.substr(log.rfind('/') + 1) + ")";
        // Seen from the undo, the packed file is what was there before: a run's 50000 to 30000
        // bytes is logged as 30000 to 50000. Lines for programs that were left are swapped too.
        std::swap(line.bytesBefore, line.bytesAfter);
        std::swap(line.hashBefore, line.hashAfter);
        // The values of -1 are written as empty fields, as no compressor ran here.
        line.exitCode = -1;
        line.seconds = -1;
        line.fate = BackupFate::None;
        // The record's outcome is still Packed, so the word is passed separately. Read matches
        // neither word to an outcome, which keeps these lines from being read back as packed
        // programs.
        undoLog.Write(line, result.undone ? "undone" : "left");
    }
    platform::WriteOutput(out + "zarnith: log: " + undoLog.path());
    return allUndone ? 0 : 1;
}
