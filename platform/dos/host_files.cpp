/*
 * Examines, reads, moves, copies and removes host files, named by a DOS path resolved through the
 * drive table or directly by a host path. Either name becomes a Located, and moves, copies and
 * removals then work relative to its open folder. MoveAt tries a rename, then a second name, then
 * CopyAcross, while UnlinkIfSame compares the file's identity before a name goes. The public
 * movers and removers afterwards tell the kept folder listings what changed. Those taking DOS
 * paths answer with DOS error codes, those taking host paths with an errno.
 */
#include "platform/dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dos/beneath.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/folder_cache.h"
#include "platform/dos/state_folder.h"
#include "platform/runtime/content_hash.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/write_all.h"

namespace platform::files {

namespace {

// Empty unless InjectFault set it. A nonzero answer is used as the errno of the step, which is
// then not carried out.
std::function<int(Step, const std::string&)> faultHook;

// The injected failure of a step, or 0. Only a drive's files fail so: Zarnith's own state
// folder stands for another disk.
int Injected(Step step, const std::string& hostPath) {
    if (!faultHook) return 0;
    const std::string state = state::FolderPath();
    // The slash limits the exemption to what lies inside: with the state folder /a/st, /a/st/x is
    // exempt but /a/st2/x is not.
    if (!state.empty() && hostPath.starts_with(state + "/")) return 0;
    return faultHook(step, hostPath);
}

// Works on the text alone: "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string FolderOf(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// An entry of a DOS path: its place in its folder, reached from its drive's folder with
// no link followed (platform/dos/beneath.h), and its host path, which the fault hook
// and the folder listings go by.
struct Located {
    // When its folder could not be opened, place.folder is empty and place.error holds the errno;
    // callers test this before using the descriptor.
    dos::Place place;
    std::string hostPath;
};

// A hostName replaces the last name of the resolved path, in the place and in hostPath alike, so
// that the listings are told the spelling really made: /c/NEW.TXT with "new.txt" becomes
// /c/new.txt.
Located Locate(const drivemap::Resolution& r, const std::string& hostName = {}) {
    Located at{dos::PlaceOf(r, hostName), r.hostPath};
    if (!hostName.empty()) at.hostPath = FolderOf(r.hostPath) + "/" + hostName;
    return at;
}

// A host path's entry, for what outlives the drive table: its folder as the host has it.
Located LocateHost(const std::string& hostPath) {
    // A failed open is not reported here but left in place.error. Links within the folder part are
    // followed, since the path is opened as a whole.
    Located at{{}, hostPath};
    at.place.name = hostPath.substr(hostPath.find_last_of('/') + 1);
    at.place.folder = dos::Fd(::open(FolderOf(hostPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.place.folder) at.place.error = errno;
    return at;
}

// A link is described as itself, so the S_ISREG tests of the callers turn it away. Callers read
// errno after a false answer.
bool StatAt(const Located& at, struct stat& st) { return dos::StatAt(at.place, st, AT_SYMLINK_NOFOLLOW); }

// Gives an id that is not valid when the entry cannot be examined.
FileId IdAt(const Located& at) {
    struct stat st {};
    if (!StatAt(at, st)) return {};
    return IdOf(st);
}

// Opens the entry itself, never a link's target (O_NONBLOCK: a FIFO swapped in does not
// hang the open; reads are made blocking again).
int OpenAt(const Located& at, int flags, mode_t mode = 0) {
    const int fd = dos::OpenAt(at.place, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// An open plain file for reading, or -1.
int OpenPlainFile(const Located& at) {
    const int fd = OpenAt(at, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The type is asked of the open descriptor, not of the name, so the file tested is the very
    // one read later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder is opened anew for reading because fsync refuses an O_PATH descriptor such as
// LocateHost holds. EINVAL counts as success: some file systems cannot sync a folder.
int SyncFolder(const Located& at) {
    const dos::Fd fd = dos::ReadableFolder(at.place);
    if (!fd) return errno;
    int error = Injected(Step::Sync, FolderOf(at.hostPath));
    if (error == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL) error = errno;
    return error;
}

// Removes the entry only while it is still the file id. The undoing of a step's own new
// file is never made to fail.
int UnlinkIfSame(const Located& at, const FileId& id, bool undoing = false) {
    // An id that is not valid is refused first, since a missing entry yields such an id too and
    // the two could compare equal. A replaced file is answered like a missing one, with ENOENT.
    if (!id.valid || IdAt(at) != id) return ENOENT;
    if (int injected = undoing ? 0 : Injected(Step::Unlink, at.hostPath)) return injected;
    return ::unlinkat(at.place.folder.get(), at.place.name.c_str(), 0) == 0 ? 0 : errno;
}

// The data of `from` into a new file at `to`, synced, sizes compared; then `from` goes
// (unless keepSource). On any failure the new file goes again and `from` stays. An errno,
// 0 on success.
int CopyAcross(const Located& from, const FileId& source, const Located& to, FileId& moved, const CopyStarts& onCopy,
               bool keepSource = false) {
    const int in = OpenAt(from, O_RDONLY | O_NONBLOCK);
    if (in < 0) return errno;
    struct stat st {};
    // The name may have come to mean another file since the caller examined it; then nothing is
    // created.
    if (::fstat(in, &st) != 0 || IdOf(st) != source) {
        ::close(in);
        return ENOENT;
    }
    int error = Injected(Step::Create, to.hostPath);
    // O_EXCL makes the open fail if the name exists, so no file is overwritten. The source's
    // permission bits are passed on, less what the umask takes away.
    const int out = error != 0 ? -1 : OpenAt(to, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
    if (out < 0) {
        if (error == 0) error = errno;
        ::close(in);
        return error;
    }
    struct stat made {};
    ::fstat(out, &made);
    // Each undoing below goes by this identity, so a file someone else put under the name
    // meanwhile is left alone.
    const FileId created = IdOf(made);
    // The caller learns the new file's identity before any data is in it, and can call the copy
    // off by returning false; the errno it leaves is passed on, or EIO if that is 0.
    if (onCopy && !onCopy(created)) {
        error = errno != 0 ? errno : EIO;
        ::close(out);
        ::close(in);
        UnlinkIfSame(to, created, true);
        return error;
    }

    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        // Asked once for each block read: a file of 150,000 bytes normally comes as 65,536, 65,536
        // and 18,928, so a hook can fail the third write and leave a partial file to undo.
        if ((error = Injected(Step::Write, to.hostPath)) != 0) break;
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
            error = errno == 0 ? EIO : errno;
            break;
        }
    }
    // The data must be on the disk before the source goes, or a crash could lose both.
    if (error == 0 && (error = Injected(Step::Sync, to.hostPath)) == 0 && ::fsync(out) != 0) error = errno;
    struct stat written {};
    // Compared with the size at the start: a source of 100 bytes that grew to 120 while being
    // copied gives EIO, and the source stays.
    if (error == 0 && (::fstat(out, &written) != 0 || written.st_size != st.st_size)) error = EIO;
    // Some file systems report a failed write only at close. An earlier error is kept in
    // preference.
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    // The new name must last as well as the data, so its folder is synced before the source is
    // removed; then the name is looked up again to see that it still leads to the file just
    // written.
    if (error == 0) error = SyncFolder(to);
    if (error == 0) {
        struct stat now {};
        if (!StatAt(to, now) || IdOf(now) != created || now.st_size != st.st_size) error = EIO;
    }
    // The last step that can fail. If the source cannot be removed, the copy goes instead, so that
    // the file does not end up under both names.
    if (error == 0 && !keepSource) error = UnlinkIfSame(from, source);
    if (error != 0) {
        UnlinkIfSame(to, created, true);
        return error;
    }
    // The result is ignored: the move is already done, and a crash could at worst bring back the
    // old name beside the complete copy.
    if (!keepSource) SyncFolder(from);
    moved = created;
    return 0;
}

// Moves the plain file `source` at `from` to `to`, never replacing: a rename, a second
// name and then the first one goes, or a copy. An errno, 0 when moved.
int MoveAt(const Located& from, const FileId& sourceId, const Located& to, FileId& moved, const CopyStarts& onCopy) {
    // A rename is lasting once both folders are synced.
    auto renamed = [&] {
        // Sync errors are ignored because the name has already changed. The target's folder comes
        // first, so that the new name is lasting before the loss of the old one is; within one
        // folder a single sync does for both.
        SyncFolder(to);
        if (FolderOf(to.hostPath) != FolderOf(from.hostPath)) SyncFolder(from);
        moved = sourceId;
        return 0;
    };
    if (!from.place.folder) return from.place.error;
    if (!to.place.folder) return to.place.error;
    const int fromFolder = from.place.folder.get(), toFolder = to.place.folder.get();
    const char *fromName = from.place.name.c_str(), *toName = to.place.name.c_str();
    int error = Injected(Step::Rename, to.hostPath);
    // The kernel checks for a taken name and renames in one step, so a file that appears after the
    // callers' own checks is still not replaced.
    if (error == 0 && ::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0) return renamed();
    if (error == 0) error = errno;
    if (error == EEXIST) return EEXIST;
    if (error == EINVAL || error == ENOSYS) {
        // No rename without replacing here: a second name, then the first one goes.
        error = Injected(Step::Link, to.hostPath);
        if (error == 0 && ::linkat(fromFolder, fromName, toFolder, toName, 0) == 0) {
            error = UnlinkIfSame(from, sourceId);
            if (error == 0) return renamed();
            UnlinkIfSame(to, sourceId, true);  // the second name of the source, never another file
            return error;
        }
        if (error == 0) error = errno;
        if (error == EEXIST) return EEXIST;
    }
    // Only these errors mean that the file system cannot do it by name. One that refuses the flag
    // gives EINVAL, linkat then perhaps EPERM, and the copy follows; others, such as EACCES or
    // ENOSPC, are returned as they are.
    if (error != EXDEV && error != EPERM && error != ENOTSUP && error != EINVAL && error != ENOSYS) return error;
    // Another file system, or one without links (FAT, exFAT, SMB): copy, then remove.
    return CopyAcross(from, sourceId, to, moved, onCopy);
}

}  // namespace

// hostPath is filled in even for a free name, once the path resolves. Links, devices and FIFOs are
// reported as not existing.
FileFacts Examine(std::string_view dosPath, bool readHead) {
    FileFacts facts;
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None) return facts;
    facts.hostPath = r.hostPath;
    if (!r.exists) return facts;
    struct stat st {};
    // A drive's root is no entry within a folder of the drive, so its opened folder is examined
    // instead of a name.
    if (r.driveRoot) {
        const dos::Fd root = dos::OpenFolder(r);
        if (!root || ::fstat(root.get(), &st) != 0) return facts;
    } else if (!StatAt(Locate(r), st)) {
        return facts;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return facts;
    facts.exists = true;
    facts.directory = S_ISDIR(st.st_mode);
    facts.id = IdOf(st);
    facts.size = st.st_size;
    if (readHead && !facts.directory) {
        const int fd = OpenPlainFile(Locate(r));
        if (fd >= 0) {
            // The head is at most the first 64 bytes, and stays empty if the file is empty or
            // cannot be read.
            char buffer[64];
            ssize_t n;
            do {
                n = ::read(fd, buffer, sizeof buffer);
            } while (n < 0 && errno == EINTR);
            if (n > 0) facts.head.assign(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        }
    }
    return facts;
}

// Gives fewer bytes than asked at the file's end: offset 90 and count 20 in a file of 100 bytes
// give 10. A read error also ends it, with what was read so far.
std::string ReadBytes(std::string_view dosPath, std::uint64_t offset, std::size_t count) {
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None || !r.exists || r.directory) return {};
    const int fd = OpenPlainFile(Locate(r));
    if (fd < 0) return {};
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

std::string ContentHashOf(std::string_view dosPath) {
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None || !r.exists || r.directory) return {};
    const int fd = OpenPlainFile(Locate(r));
    if (fd < 0) return {};
    std::string hash = HashOfOpenFile(fd);
    ::close(fd);
    return hash;
}

// The identity is compared on the opened file, so a file put in its place since it was examined
// gives an empty string, not a hash of the wrong contents.
std::string ContentHashOfSame(const FileFacts& file) {
    const Located at = LocateHost(file.hostPath);
    if (!at.place.folder) return {};
    const int fd = OpenPlainFile(at);
    if (fd < 0) return {};
    struct stat st {};
    std::string hash;
    if (::fstat(fd, &st) == 0 && IdOf(st) == file.id) hash = HashOfOpenFile(fd);
    ::close(fd);
    return hash;
}

// True from two entries on: readme.txt beside README.TXT counts 2, a single one counts 1.
bool HasCaseTwins(std::string_view dosPath) {
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None) return false;
    return EntriesNamed(FolderOf(r.hostPath), r.hostPath.substr(r.hostPath.rfind('/') + 1)) > 1;
}

std::vector<std::string> CurrentFolderNames() {
    std::vector<std::string> names;
    const int fd = ::open(DriveTable().startFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    drivemap::ReadFolder(
        fd, [](std::string_view name) { return name != "." && name != ".."; },
        [&](drivemap::HostEntry&& e) { names.push_back(std::move(e.name)); });
    // Sorted by byte value, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::string CurrentFolderPath() { return DriveTable().startFolder; }

bool HostNameTaken(std::string_view dosPath) {
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None) return false;
    // Resolve alone is not enough: a link or device that DOS does not show would still stand in
    // the way of a new file.
    return r.exists || NameTaken(FolderOf(r.hostPath), r.hostPath.substr(r.hostPath.rfind('/') + 1));
}

namespace {

// A folder's identity from its kept listing, else from the host.
FileId IdOfFolder(const std::string& hostPath) {
    if (const auto kept = KeptFolderIdentity(hostPath)) return *kept;
    struct stat st {};
    // Unlike the examining of entries, stat follows links, so a folder reached through a link has
    // the identity of the folder itself.
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return IdOf(st);
}

}  // namespace

FileId CurrentFolder() { return IdOfFolder(DriveTable().startFolder); }

bool CurrentFolderHasRoomFor(std::int64_t bytes) {
    const std::string& folder = DriveTable().startFolder;
    if (Injected(Step::Room, folder) == ENOSPC) return false;
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return true;  // not known: not taken for full
    // f_bavail leaves out blocks reserved for the superuser. It counts units of f_frsize: 1,000
    // units of 4,096 bytes have room for 4,096,000 bytes.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize) >= bytes;
}

FileId FolderId(std::string_view dosPath) {
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None || !r.exists || !r.directory) return {};
    // The folder at the end of the way from the drive's folder, each name on it a folder.
    const dos::Fd folder = dos::OpenFolder(r);
    struct stat st {};
    if (!folder || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return IdOf(st);
}

std::vector<std::string> UnreachablePrograms(std::string_view dosFolder) {
    const auto r = dos::Resolve(dosFolder);
    if (r.failure != drivemap::Failure::None || !r.exists || !r.directory) return {};
    return UnreachableExeNames(r.hostPath);
}

// The source's identity is taken before the target is resolved, and a copy refuses a file that no
// longer has it. The answer is a DOS error code; moved is set only on success.
int MoveNoReplace(std::string_view from, std::string_view to, std::string_view hostName, FileId& moved,
                  const CopyStarts& onCopy) {
    const auto source = dos::Resolve(from);
    if (source.failure != drivemap::Failure::None) return dos::CodeForFailure(source.failure);
    if (!source.exists) return dos_error::FileNotFound;
    const Located fromAt = Locate(source);
    struct stat st {};
    if (!StatAt(fromAt, st)) return dos::CodeForErrno(errno);
    if (!S_ISREG(st.st_mode)) return dos_error::AccessDenied;
    const FileId sourceId = IdOf(st);

    const auto target = dos::Resolve(to);
    if (target.failure != drivemap::Failure::None) return dos::CodeForFailure(target.failure, dos_error::PathNotFound);
    if (target.exists) return dos_error::AccessDenied;  // taken, in whatever case
    const Located toAt = Locate(target, std::string(hostName));
    if (!toAt.place.folder) return dos::CodeForErrno(toAt.place.error);
    // Afterwards the source's folder is listed again; the target's gains the new name.
    struct Noted {
        // Refers to the paths in fromAt and toAt, which are declared earlier and so outlive it.
        // Until moved is set, leaving the function drops the target's listing too, as a failed
        // move may have made and removed a file there.
        const std::string &from, &to;
        bool moved = false;
        ~Noted() {
            DropListingOf(from);
            if (moved)
                NoteNewFile(to);
            else
                DropListingOf(to);
        }
    } noted{fromAt.hostPath, toAt.hostPath};

    const int error = MoveAt(fromAt, sourceId, toAt, moved, onCopy);
    noted.moved = error == 0;
    // The name was taken after Resolve found it free; the caller gets the same code as for a
    // target that existed from the start.
    return error == EEXIST ? dos_error::AccessDenied : dos::CodeForErrno(error);
}

int RemoveIfSame(std::string_view dosPath, const FileId& id) {
    const auto r = dos::Resolve(dosPath);
    if (r.failure != drivemap::Failure::None) return dos::CodeForFailure(r.failure);
    if (!r.exists) return dos_error::FileNotFound;
    const Located at = Locate(r);
    const int error = UnlinkIfSame(at, id);
    // Dropped even after a failure, since a missing or replaced file means that the listing may be
    // out of date.
    DropListingOf(r.hostPath);
    return dos::CodeForErrno(error);
}

FileFacts ExamineHost(const std::string& hostPath) {
    FileFacts facts;
    facts.hostPath = hostPath;
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) return facts;
    facts.exists = true;
    facts.directory = S_ISDIR(st.st_mode);
    facts.id = IdOf(st);
    facts.size = st.st_size;
    return facts;
}

// Finds the one entry that matches without regard to case: /d/readme gives /d/ReadMe if that alone
// is there. With README beside it the choice is open, and the answer is empty, as it is for no
// match.
std::string SpellingOnHost(const std::string& hostPath) {
    const std::string folder = FolderOf(hostPath);
    const std::string wanted = drivemap::ToUpper(hostPath.substr(hostPath.rfind('/') + 1));
    std::string found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (drivemap::ToUpper(entry->d_name) != wanted) continue;
        found = folder + "/" + entry->d_name;
        ++matches;
    }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

int MoveHostNoReplace(const std::string& from, const std::string& to, FileId& moved, const CopyStarts& onCopy) {
    const Located fromAt = LocateHost(from), toAt = LocateHost(to);
    struct stat st {};
    if (!StatAt(fromAt, st)) return errno;
    // Anything but a plain file gets this code, links included.
    if (!S_ISREG(st.st_mode)) return EISDIR;
    struct stat there {};
    // An early answer, before anything is changed; a name taken after this is still refused within
    // MoveAt.
    if (StatAt(toAt, there)) return EEXIST;
    const int error = MoveAt(fromAt, IdOf(st), toAt, moved, onCopy);
    DropListingOf(from);
    if (error == 0)
        NoteNewFile(to);
    else
        DropListingOf(to);
    return error;
}

int CopyHostNoReplace(const std::string& from, const std::string& to, FileId& made) {
    const Located fromAt = LocateHost(from), toAt = LocateHost(to);
    if (!fromAt.place.folder) return fromAt.place.error;
    if (!toAt.place.folder) return toAt.place.error;
    struct stat st {};
    if (!StatAt(fromAt, st)) return errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    // No onCopy is passed, and the source is kept. Its folder does not change, so only the
    // target's listing is updated.
    const int error = CopyAcross(fromAt, IdOf(st), toAt, made, {}, true);
    if (error == 0)
        NoteNewFile(to);
    else
        DropListingOf(to);
    return error;
}

int RemoveHostIfSame(const std::string& hostPath, const FileId& id) {
    const Located at = LocateHost(hostPath);
    const int error = UnlinkIfSame(at, id);
    DropListingOf(hostPath);
    // Makes the removal lasting. A failed sync is not reported, because the file is gone already.
    if (error == 0) SyncFolder(at);
    return error;
}

// An empty hook turns the injection off again.
void InjectFault(std::function<int(Step, const std::string&)> hook) { faultHook = std::move(hook); }

}  // namespace platform::files
