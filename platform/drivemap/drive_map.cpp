/*
 * Turns DOS paths into host paths through a table that gives drive letters their host folders.
 * FromEnvironment builds that table with normalised folders, and the later comparisons of roots
 * and start folder are plain string comparisons that rely on this form. Resolve picks a drive,
 * chooses the starting components below its root, then lets StepInto apply one DOS name at a time,
 * looking names up through a FolderSource. Components are kept apart from the root until the end,
 * so going up can empty the list but cannot shorten the root itself.
 */
#include "platform/drivemap/drive_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace drivemap {

namespace {

// Absolute and free of "." and ".." (links in the folder named by the table are the
// table's own business and are resolved once here).
std::string Normalise(const std::string& folder, const std::string& base) {
    fs::path p = fs::path(folder);
    if (p.is_relative()) p = fs::path(base) / p;
    std::error_code ec;
    // Links are resolved in the part of the path that exists and the rest is tidied as text, so a
    // folder that is not there yet still gets an entry. If the host reports an error, the purely
    // textual form is used instead.
    fs::path canonical = fs::weakly_canonical(p, ec);
    if (ec) canonical = p.lexically_normal();
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string WorkingFolder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // A working folder that cannot be determined falls back to the host root, so startFolder is
    // never empty.
    if (ec) return "/";
    return Normalise(cwd.string(), "/");
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The host components of path below root, when root holds path.
std::optional<std::vector<std::string>> ComponentsBelow(const std::string& root, const std::string& path) {
    std::vector<std::string> parts;
    // An engaged but empty list means "the root itself", which callers must keep apart from
    // nullopt, "not below root".
    if (path == root) return parts;
    // The closing slash keeps a sibling with the same beginning out: root /srv/dos does not hold
    // /srv/dosbox. The host root already ends in one.
    std::string prefix = root == "/" ? "/" : root + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string_view rest = std::string_view(path).substr(prefix.size());
    while (!rest.empty()) {
        auto cut = rest.find('/');
        std::string_view part = rest.substr(0, cut);
        if (!part.empty()) parts.emplace_back(part);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

// Whether root holds path or is it: ComponentsBelow without building the components.
bool Holds(const std::string& root, const std::string& path) {
    if (path == root) return true;
    // With root /srv/dos, n is 8, and /srv/dosbox fails because its character at index 8 is 'b',
    // not a slash. For "/" n is 0, so the leading slash itself is the one tested.
    const std::size_t n = root == "/" ? 0 : root.size();
    return path.size() > n && path.compare(0, n, root, 0, n) == 0 && path[n] == '/';
}

// How many names an absolute folder has below "/".
std::size_t Depth(std::string_view folder) {
    // Counts the places where a name begins: "/" gives 0, "/srv/dos" gives 2.
    std::size_t depth = 0;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (folder[i] != '/' && (i == 0 || folder[i - 1] == '/')) ++depth;
    return depth;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts) {
    std::string out = root;
    for (const auto& part : parts) {
        if (out.empty() || out.back() != '/') out += '/';
        out += part;
    }
    return out;
}

// Compares plain ASCII ranges, so the locale has no say and bytes outside ASCII are refused. The
// point and the space are not in the set either.
bool IsDosCharacter(char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// A name as DOS reads it: the part before the point cut to 8, the extension to 3; a
// point with nothing after it is an empty extension ("README." is README).
std::string CutTo83(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name.substr(0, 8));
    // LONGFILENAME.TEXT becomes LONGFILE.TEX. Only names typed in a DOS path are cut; host names
    // are listed only if they already fit.
    std::string out(name.substr(0, std::min<std::size_t>(dot, 8)));
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty()) return out;
    if (ext.find('.') != std::string_view::npos) return std::string(name);  // stays invalid
    out += '.';
    out += ext.substr(0, 3);
    return out;
}

// The host as it is: each folder listed when a name is looked up in it.
class HostFolders final : public FolderSource {
public:
    std::optional<Entry> Find(const std::string& hostFolder, const std::string& dosName) override {
        const std::vector<Entry> entries = VisibleEntries(hostFolder);
        // The binary search needs the order VisibleEntries sorts by, and dosName must come in
        // capitals already.
        auto found = std::lower_bound(entries.begin(), entries.end(), dosName,
                                      [](const Entry& e, const std::string& k) { return e.dosName < k; });
        if (found == entries.end() || found->dosName != dosName) return std::nullopt;
        return *found;
    }
    bool IsFolder(const std::string& hostPath, bool follow) override {
        std::error_code ec;
        // An error yields a status that is not a directory, so a path that is missing or cannot be
        // reached answers false.
        return fs::is_directory(follow ? fs::status(hostPath, ec) : fs::symlink_status(hostPath, ec));
    }
};

}  // namespace

std::string NormaliseFolder(const std::string& folder, const std::string& base) { return Normalise(folder, base); }

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Names beginning with a point fail on the empty base, which also keeps "." and ".." out of folder
// listings. "README." fails here too, so StepInto has to run CutTo83 first.
bool IsDosName(std::string_view name) {
    auto dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (!std::all_of(base.begin(), base.end(), IsDosCharacter)) return false;
    if (dot == std::string_view::npos) return true;
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
    return std::all_of(ext.begin(), ext.end(), IsDosCharacter);
}

Kind KindOf(unsigned int mode) { return S_ISREG(mode) ? Kind::File : S_ISDIR(mode) ? Kind::Folder : Kind::Other; }

bool ReadFolder(int folderFd, bool (*wanted)(std::string_view name), const std::function<void(HostEntry&&)>& take) {
    // On success the stream owns the descriptor and closedir closes it; on failure ownership stays
    // here, hence the explicit close. The caller must not close folderFd in either case.
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (!wanted(e->d_name)) continue;
        // The type as the listing gives it: no call on the host per name, unless the file
        // system leaves the type out.
        Kind kind = e->d_type == DT_REG ? Kind::File : e->d_type == DT_DIR ? Kind::Folder : Kind::Other;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            // An entry that vanished after being listed is passed over rather than failing the
            // whole read.
            if (::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = KindOf(st.st_mode);
        }
        take(HostEntry{e->d_name, kind});
    }
    ::closedir(dir);
    return true;
}

std::optional<Entry> ShownEntry(const std::string& dosName, const std::vector<HostEntry>& names) {
    const HostEntry* shown = nullptr;
    // Names compare by byte, capitals before small letters, so README.TXT wins over Readme.txt and
    // readme.txt whatever order the host lists them in.
    for (const auto& h : names)
        if (h.kind != Kind::Other && (shown == nullptr || h.name < shown->name)) shown = &h;
    if (shown == nullptr) return std::nullopt;
    return Entry{dosName, shown->name, shown->kind == Kind::Folder};
}

std::vector<Entry> VisibleEntries(const std::string& hostFolder) {
    std::unordered_map<std::string, std::vector<HostEntry>> byDosName;
    const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened looks the same as an empty one. StepInto therefore asks
    // IsFolder before it accepts a new name.
    if (fd < 0) return {};
    ReadFolder(fd, IsDosName, [&](HostEntry&& e) { byDosName[ToUpper(e.name)].push_back(std::move(e)); });
    std::vector<Entry> all;
    all.reserve(byDosName.size());
    for (const auto& [dosName, names] : byDosName)
        if (auto shown = ShownEntry(dosName, names)) all.push_back(std::move(*shown));
    // The map has no order of its own, and lookups search this list by halves.
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.dosName < b.dosName; });
    return all;
}

DriveMap FromEnvironment() {
    DriveMap map;
    // Must be set before the loop, since relative folders in the variables are taken from it.
    map.startFolder = WorkingFolder();
    for (int i = 0; i < 26; ++i) {
        // The capital spelling is tried first and ends the search when it holds text; an empty
        // value counts as unset, so the small letter gets its turn.
        for (char letter : {static_cast<char>('A' + i), static_cast<char>('a' + i)}) {
            std::string name = std::string("ZARNITH_DRIVE_") + letter;
            const char* value = std::getenv(name.c_str());
            if (value != nullptr && *value != '\0') {
                map.folders[Slot(i)] = Normalise(value, map.startFolder);
                break;
            }
        }
    }
    if (map.folders['C' - 'A'].empty()) map.folders['C' - 'A'] = map.startFolder;
    return map;
}

int CurrentDrive(const DriveMap& map) {
    int best = -1;
    std::size_t bestDepth = 0;
    for (int i = 0; i < 26; ++i) {
        if (map.folders[Slot(i)].empty()) continue;
        if (!Holds(map.folders[Slot(i)], map.startFolder)) continue;
        const std::size_t depth = Depth(map.folders[Slot(i)]);
        // With C at /home/u and D at /home/u/games, a start in /home/u/games/x gives D, depth 3
        // against 2. Two holders of equal depth are the same folder; then C wins, otherwise the
        // lowest letter. The test best < 0 lets a drive at "/" in, whose depth is 0.
        bool better = best < 0 || depth > bestDepth || (depth == bestDepth && i == 'C' - 'A');
        if (better) {
            best = i;
            bestDepth = depth;
        }
    }
    return best;
}

namespace {

// Takes a leading drive letter off the path; the drive is the current one without it.
// False when the letter names no mapped drive.
bool TakeDrive(const DriveMap& map, std::string_view& rest, int& drive) {
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = rest[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        // On failure both rest and drive are left as they were.
        if (letter < 'A' || letter > 'Z' || map.folders[Slot(letter - 'A')].empty()) return false;
        drive = letter - 'A';
        rest.remove_prefix(2);
    }
    return true;
}

// The DOS names, "." and ".." taken as they come.
std::vector<std::string_view> DosNames(std::string_view rest) {
    // The views point into the caller's path text and are valid only as long as it is.
    std::vector<std::string_view> names;
    while (!rest.empty()) {
        std::size_t cut = 0;
        while (cut < rest.size() && !IsSeparator(rest[cut])) ++cut;
        // Runs of separators and a trailing one yield no empty names, so in "GAMES\" the last name
        // is GAMES.
        if (cut > 0) names.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut < rest.size() ? cut + 1 : cut);
    }
    return names;
}

// Goes one DOS name further from the host folders in parts: down into it, or up for "..".
// False, with the failure in r, when the path cannot go on.
bool StepInto(FolderSource& folders, const std::string& root, std::vector<std::string>& parts, std::string_view name,
              bool last, Resolution& r) {
    if (name == ".") return true;
    if (name == "..") {
        if (parts.empty()) {  // DOS has nothing above a root
            r.failure = Failure::PathNotFound;
            return false;
        }
        parts.pop_back();
        return true;
    }
    std::string wanted = CutTo83(name);
    if (!IsDosName(wanted)) {
        // An impossible name in the middle is reported as a missing folder; only the last one
        // counts as a bad name.
        r.failure = last ? Failure::BadName : Failure::PathNotFound;
        return false;
    }
    const std::string key = ToUpper(wanted);
    const std::optional<Entry> found = folders.Find(Join(root, parts), key);
    if (!found) {
        if (!last) {
            r.failure = Failure::PathNotFound;
            return false;
        }
        // Only a folder that is there can hold a new name.
        if (!folders.IsFolder(Join(root, parts), false)) {
            r.failure = Failure::PathNotFound;
            return false;
        }
        parts.push_back(ToUpper(wanted));  // DOS stores the names it creates in capitals
        r.exists = false;
        r.directory = false;
    } else {
        // A plain file cannot have anything below it, as in A.TXT\B.
        if (!last && !found->directory) {
            r.failure = Failure::PathNotFound;
            return false;
        }
        // The host's own spelling goes into the path, because the host may tell case apart.
        parts.push_back(found->hostName);
        r.directory = found->directory;
    }
    return true;
}

}  // namespace

Resolution Resolve(const DriveMap& map, std::string_view dosPath, FolderSource* source) {
    HostFolders host;
    FolderSource& folders = source != nullptr ? *source : host;
    // Has to come before the first Find or IsFolder, so that the whole path is resolved against a
    // refreshed source.
    folders.CatchUp();
    Resolution r;
    if (dosPath.empty()) {
        r.failure = Failure::BadName;
        return r;
    }
    const int current = CurrentDrive(map);
    int drive = current;
    std::string_view rest = dosPath;
    if (!TakeDrive(map, rest, drive)) {
        r.failure = Failure::NoDrive;
        return r;
    }
    r.drive = drive;
    // Drive -1 must not reach Slot; the start folder serves as the root then.
    const std::string root = drive >= 0 ? map.folders[Slot(drive)] : map.startFolder;

    std::vector<std::string> parts;
    // With C at /srv/dos and a start in /srv/dos/games, both RUN.EXE and C:RUN.EXE begin in games,
    // while \RUN.EXE begins at the root. No current folder is kept for other drives, so D:X means
    // D:\X.
    if ((rest.empty() || !IsSeparator(rest.front())) && drive == current)
        parts = ComponentsBelow(root, map.startFolder).value_or(std::vector<std::string>{});

    const std::vector<std::string_view> names = DosNames(rest);

    // True for a path without names, and still true after "." or "..", since each name before the
    // last must be a found folder. A failed result can carry these values too, so failure has to
    // be checked first.
    r.exists = true;
    r.directory = true;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!StepInto(folders, root, parts, names[i], i + 1 == names.size(), r)) return r;
    // Paths such as "\" or ".." get here without any lookup, so this is their only check against
    // the host.
    if (r.exists && r.directory) {
        // The folder itself must be there (a start folder may have gone).
        if (!folders.IsFolder(Join(root, parts), true)) {
            r.failure = Failure::PathNotFound;
            return r;
        }
    }
    r.hostPath = Join(root, parts);
    r.driveRoot = parts.empty();
    return r;
}

Resolution ResolveNamedByUser(const DriveMap& map, std::string_view path) {
    if (path.empty() || path.front() != '/') return Resolve(map, path);
    Resolution r;
    r.hostPath = std::string(path);
    r.drive = -2;
    std::error_code ec;
    // Unlike a DOS path, links are followed here. A missing program is no failure: failure stays
    // None and exists tells.
    auto status = fs::status(r.hostPath, ec);
    r.exists = !ec && fs::exists(status);
    r.directory = r.exists && fs::is_directory(status);
    return r;
}

std::optional<std::string> ToHostPath(const DriveMap& map, std::string_view dosPath) {
    Resolution r = Resolve(map, dosPath);
    // A last name that does not exist yet also passes; a caller that needs to know must use
    // Resolve and read exists.
    if (r.failure != Failure::None) return std::nullopt;
    return r.hostPath;
}

// Writes the capital spelling that FromEnvironment tries first, with absolute folders, so a
// process given these entries builds the same drives even when started in another folder. This
// includes C when it was only a default.
std::vector<std::string> EnvironmentEntries(const DriveMap& map) {
    std::vector<std::string> out;
    for (int i = 0; i < 26; ++i)
        if (!map.folders[Slot(i)].empty())
            out.push_back(std::string("ZARNITH_DRIVE_") + static_cast<char>('A' + i) + "=" + map.folders[Slot(i)]);
    return out;
}

}  // namespace drivemap
