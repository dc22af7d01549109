#include "platform/dos/folder_cache.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kKeptFor = std::chrono::seconds(1);

using drivemap::HostEntry;
using drivemap::Kind;

struct Folder {
    // Every entry whose name is a DOS name, by that name in capitals; twins of other
    // cases under one key.
    std::unordered_map<std::string, std::vector<HostEntry>> byDosName;
    // Entries whose names end in ".exe" but are no DOS name.
    std::map<std::string, Kind> otherExe;
    Listing sorted;    // the visible entries by DOS name, made when a search asks
    files::FileId id;  // the folder's device and inode when listed
    int watch = -1;    // -1: no change notices, the listing is dropped after changes
    Clock::time_point listedAt;
};

// A new entry, a removed one, a renamed folder, and the folder itself moved or gone.
constexpr std::uint32_t kWatched =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Cache {
    std::unordered_map<std::string, Folder> folders;  // by host path
    std::unordered_map<int, std::string> watches;     // watch -> host path
    int notices = -1;
    bool noticesOpened = false;
    bool useNotices = true;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

int Notices() {
    Cache& c = TheCache();
    if (!c.useNotices) return -1;
    if (!c.noticesOpened) {
        c.noticesOpened = true;
        c.notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return c.notices;
}

bool EndsInExe(std::string_view name) {
    return name.size() >= 4 && drivemap::ToUpper(name.substr(name.size() - 4)) == ".EXE";
}

std::string Below(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Enters a host name with its kind, or changes its kind.
void Note(Folder& f, const std::string& name, Kind kind) {
    if (drivemap::IsDosName(name)) {
        auto& names = f.byDosName[drivemap::ToUpper(name)];
        auto it = std::find_if(names.begin(), names.end(), [&](const HostEntry& h) { return h.name == name; });
        if (it == names.end())
            names.push_back({name, kind});
        else
            it->kind = kind;
    } else if (EndsInExe(name)) {
        f.otherExe[name] = kind;
    } else {
        return;
    }
    f.sorted.reset();
}

void Forget(Folder& f, const std::string& name) {
    if (drivemap::IsDosName(name)) {
        auto it = f.byDosName.find(drivemap::ToUpper(name));
        if (it == f.byDosName.end()) return;
        std::erase_if(it->second, [&](const HostEntry& h) { return h.name == name; });
        if (it->second.empty()) f.byDosName.erase(it);
    } else if (f.otherExe.erase(name) == 0) {
        return;
    }
    f.sorted.reset();
}

void Unwatch(const std::string& path, Folder& f) {
    Cache& c = TheCache();
    if (f.watch < 0) return;
    auto w = c.watches.find(f.watch);
    if (w != c.watches.end() && w->second == path) {
        ::inotify_rm_watch(c.notices, f.watch);
        c.watches.erase(w);
    }
    f.watch = -1;
}

void Drop(const std::string& path) {
    Cache& c = TheCache();
    auto it = c.folders.find(path);
    if (it == c.folders.end()) return;
    Unwatch(path, it->second);
    c.folders.erase(it);
}

// The kept listings of a folder and of every folder below it: its path now leads
// elsewhere or nowhere.
void DropFrom(const std::string& path) {
    std::vector<std::string> gone;
    const std::string prefix = Below(path, "");
    for (const auto& [kept, folder] : TheCache().folders)
        if (kept == path || kept.starts_with(prefix)) gone.push_back(kept);
    for (const auto& kept : gone) Drop(kept);
}

void DropAll() {
    Cache& c = TheCache();
    for (auto& [path, folder] : c.folders) Unwatch(path, folder);
    c.folders.clear();
}

// Lists the folder at path into f, watching it first so that nothing made meanwhile is
// missed. False when it cannot be listed.
bool List(const std::string& path, Folder& f) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (f.watch >= 0 && files::IdOf(st) != f.id) Unwatch(path, f);
    f.id = files::IdOf(st);
    if (f.watch < 0 && Notices() >= 0) {
        // Through the descriptor, so that the watch is on the very folder listed.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int watch = ::inotify_add_watch(Notices(), self.c_str(), kWatched);
        // A folder reached by two paths keeps one watch, under the first path.
        if (watch >= 0 && TheCache().watches.emplace(watch, path).first->second == path) f.watch = watch;
    }
    f.byDosName.clear();
    f.otherExe.clear();
    f.sorted.reset();
    const bool read = drivemap::ReadFolder(
        fd, [](std::string_view name) { return drivemap::IsDosName(name) || EndsInExe(name); },
        [&](HostEntry&& e) { Note(f, e.name, e.kind); });
    if (!read) return false;
    f.listedAt = Clock::now();
    return true;
}

// One change notice: the name it concerns is looked at again.
void Apply(const inotify_event& e) {
    Cache& c = TheCache();
    if ((e.mask & IN_Q_OVERFLOW) != 0) return DropAll();
    auto w = c.watches.find(e.wd);
    if (w == c.watches.end()) return;
    const std::string path = w->second;
    auto it = c.folders.find(path);
    if (it == c.folders.end()) {
        c.watches.erase(w);
        return;
    }
    if ((e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) return Drop(path);
    if (e.len == 0) return;
    const std::string name(e.name, ::strnlen(e.name, e.len));
    const std::string full = Below(path, name);
    if ((e.mask & IN_ISDIR) != 0) DropFrom(full);  // a kept listing of it no longer goes with its path
    Folder& f = it->second;
    if ((e.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) return Forget(f, name);
    if ((e.mask & (IN_CREATE | IN_MOVED_TO)) == 0) return;
    if ((e.mask & IN_ISDIR) != 0) return Note(f, name, Kind::Folder);
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0) return Note(f, name, drivemap::KindOf(st.st_mode));
    if (errno == ENOENT) return Forget(f, name);  // gone again; its removal follows
    Drop(path);
}

// Takes in every change reported so far.
void ReadNotices() {
    Cache& c = TheCache();
    if (c.notices < 0 || c.watches.empty()) return;
    alignas(inotify_event) char buffer[32768];
    for (;;) {
        const ssize_t n = ::read(c.notices, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) DropAll();
            return;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            Apply(*e);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        // The host fills the buffer as far as it can: a shorter read took everything.
        if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
}

// The kept listing of a folder while it still holds: not older than a second and still
// the folder its path leads to (a folder replaced by another at its path, or moved with
// a folder above it, reports nothing to its own watch). Null when there is none. The
// changes reported so far must have been read.
Folder* Current(const std::string& path) {
    Cache& c = TheCache();
    auto it = c.folders.find(path);
    if (it == c.folders.end()) return nullptr;
    Folder& f = it->second;
    if (Clock::now() - f.listedAt >= kKeptFor) return nullptr;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || files::IdOf(st) != f.id) {
        Drop(path);
        return nullptr;
    }
    return &f;
}

// The listing of a folder, kept or made now (fresh: made now unless the folder is
// watched). Null when the folder cannot be listed.
Folder* Listed(const std::string& path, bool fresh = false) {
    if (Folder* kept = Current(path); kept != nullptr && (!fresh || kept->watch >= 0)) return kept;
    Cache& c = TheCache();
    auto it = c.folders.find(path);
    if (it == c.folders.end()) {
        // Listings not used for a second go, so that a long walk keeps no more than it uses.
        const auto now = Clock::now();
        std::vector<std::string> old;
        for (const auto& [kept, folder] : c.folders)
            if (now - folder.listedAt >= kKeptFor) old.push_back(kept);
        for (const auto& kept : old) Drop(kept);
        it = c.folders.emplace(path, Folder{}).first;
    }
    if (!List(path, it->second)) {
        Drop(path);
        return nullptr;
    }
    return &it->second;
}

class Kept final : public drivemap::FolderSource {
public:
    void CatchUp() override { ReadNotices(); }
    std::optional<drivemap::Entry> Find(const std::string& hostFolder, const std::string& dosName) override {
        const Folder* f = Listed(hostFolder);
        if (f == nullptr) return std::nullopt;
        auto it = f->byDosName.find(dosName);
        if (it == f->byDosName.end()) return std::nullopt;
        return drivemap::ShownEntry(dosName, it->second);
    }
    bool IsFolder(const std::string& hostPath, bool follow) override {
        // A watched folder that is kept is there: its going would have been reported.
        if (const Folder* f = Current(hostPath); f != nullptr && f->watch >= 0) return true;
        struct stat st {};
        const int result = follow ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st);
        return result == 0 && S_ISDIR(st.st_mode);
    }
};

}  // namespace

drivemap::FolderSource& KeptFolders() {
    static Kept kept;
    return kept;
}

Listing SearchEntries(const std::string& hostFolder) {
    ReadNotices();
    Folder* f = Listed(hostFolder, true);
    if (f == nullptr) return std::make_shared<const std::vector<drivemap::Entry>>();
    if (!f->sorted) {
        std::vector<drivemap::Entry> entries;
        entries.reserve(f->byDosName.size());
        for (const auto& [dosName, names] : f->byDosName)
            if (auto shown = drivemap::ShownEntry(dosName, names)) entries.push_back(std::move(*shown));
        std::sort(entries.begin(), entries.end(),
                  [](const drivemap::Entry& a, const drivemap::Entry& b) { return a.dosName < b.dosName; });
        f->sorted = std::make_shared<const std::vector<drivemap::Entry>>(std::move(entries));
    }
    return f->sorted;
}

bool NameTaken(const std::string& hostFolder, const std::string& name) {
    ReadNotices();
    const Folder* f = Listed(hostFolder);
    return f != nullptr && f->byDosName.contains(drivemap::ToUpper(name));
}

std::size_t EntriesNamed(const std::string& hostFolder, const std::string& name) {
    ReadNotices();
    const Folder* f = Listed(hostFolder);
    if (f == nullptr) return 0;
    const auto it = f->byDosName.find(drivemap::ToUpper(name));
    return it == f->byDosName.end() ? 0 : it->second.size();
}

std::vector<std::string> UnreachableExeNames(const std::string& hostFolder) {
    ReadNotices();
    std::vector<std::string> names;
    const Folder* f = Listed(hostFolder);
    if (f == nullptr) return names;
    for (const auto& [name, kind] : f->otherExe)
        if (kind == Kind::File) names.push_back(name);
    return names;
}

std::optional<files::FileId> KeptFolderIdentity(const std::string& hostFolder) {
    ReadNotices();
    const Folder* f = Current(hostFolder);
    if (f == nullptr || f->watch < 0) return std::nullopt;
    return f->id;
}

void DropFolderListings() {
    ReadNotices();
    std::erase_if(TheCache().folders, [](const auto& kept) { return kept.second.watch < 0; });
}

namespace {

std::string FolderOf(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

}  // namespace

void DropListingOf(const std::string& hostPath) {
    const std::string folder = FolderOf(hostPath);
    if (folder.empty()) return DropFolderListings();
    auto& folders = TheCache().folders;
    auto it = folders.find(folder);
    if (it != folders.end() && it->second.watch < 0) folders.erase(it);
}

void NoteNewFile(const std::string& hostPath) {
    const std::string folder = FolderOf(hostPath);
    if (folder.empty()) return DropFolderListings();
    auto& folders = TheCache().folders;
    auto it = folders.find(folder);
    if (it == folders.end() || it->second.watch >= 0) return;
    const std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
    if (!drivemap::IsDosName(name) || it->second.byDosName.contains(drivemap::ToUpper(name))) {
        folders.erase(it);  // not as expected: list it again
        return;
    }
    Note(it->second, name, Kind::File);
}

void UseChangeNotices(bool on) {
    DropAll();
    TheCache().useNotices = on;
}

}  // namespace platform
