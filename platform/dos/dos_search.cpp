// Directory search by 8.3 patterns, FSearch and FSplit.
#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/folder_cache.h"
#include "platform/runtime/dos_errors.h"

// The whole result of one search, gathered by FindFirst; FindNext only steps through it, so files
// made or removed meanwhile do not change it. Copies of a SearchRec share it, and with it the
// position.
struct SearchState {
    struct Found {
        std::string name;
        std::uint8_t attr;
        std::int32_t time;
        std::int32_t size;
    };
    std::vector<Found> found;
    std::size_t next = 0;
};

namespace {

// The 11-character FCB form of a name or pattern: 8 for the name, 3 for the extension,
// blank-filled, in capitals; "*" fills the rest of its part with "?". No point: a blank
// extension. "." and ".." keep their points as the name.
std::string Template(std::string_view name) {
    std::string_view base = name, ext;
    if (name != "." && name != "..") {
        auto dot = name.find('.');
        if (dot != std::string_view::npos) {
            base = name.substr(0, dot);
            ext = name.substr(dot + 1);
        }
    }
    auto fill = [](std::string_view part, std::size_t width) {
        std::string out;
        for (char c : part) {
            if (out.size() >= width) break;
            if (c == '*') {
                // Whatever follows the star in this part is ignored: "A*B" searches like "A*".
                out.append(width - out.size(), '?');
                break;
            }
            out += c;
        }
        out.resize(width, ' ');
        return drivemap::ToUpper(out);
    };
    return fill(base, 8) + fill(ext, 3);
}

// Both arguments must come from Template: equal lengths let one index serve both. "?" also matches
// the blank fill, so "A?.TXT" finds A.TXT.
bool Matches(const std::string& pattern, const std::string& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// DOS packs the local time of a file as date << 16 | time.
std::int32_t PackedTime(std::time_t t) {
    std::tm local{};
    // tm_year counts from 1900, so 80 is 1980, the first year DOS can hold. Earlier or
    // unconvertible times become 1 January 1980, midnight: month 1 at bit 21, day 1 at bit 16.
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) return (1 << 21) | (1 << 16);
    // Every field is at least 0 here (the year from 1980 on), so each is the bit pattern DOS packs.
    const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
    // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
    const std::uint32_t date = (field(local.tm_year - 80) << 9) | (field(local.tm_mon + 1) << 5) | field(local.tm_mday);
    // Seconds are halved to fit five bits: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079.
    const std::uint32_t time = (field(local.tm_hour) << 11) | (field(local.tm_min) << 5) | field(local.tm_sec / 2);
    // Shifted while unsigned, because from 2044 on the year reaches the top bit; Time is then
    // negative.
    return static_cast<std::int32_t>(date << 16 | time);
}

// An entry that cannot be looked at is still listed, with time and size 0. Folders keep size 0 and
// are not marked read-only.
SearchState::Found Describe(const std::string& name, const std::string& hostPath, bool directory) {
    SearchState::Found f{name, directory ? Directory : Archive, 0, 0};
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) == 0) {
        f.time = PackedTime(st.st_mtime);
        if (!directory) {
            // Size is a signed 32-bit field, so larger files report 2147483647.
            f.size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(st.st_size);
            if ((st.st_mode & 0222) == 0) f.attr |= ReadOnly;
        }
    }
    return f;
}

// Needs a listing in rec.state. Past the end it changes only DosError, so rec keeps the last entry
// and further calls give the same answer.
void Deliver(SearchRec& rec) {
    auto& state = *rec.state;
    if (state.next >= state.found.size()) {
        DosError = dos_error::NoMoreFiles;
        return;
    }
    const auto& f = state.found[state.next++];
    rec.Name = f.name;
    rec.Attr = f.attr;
    rec.Time = f.time;
    rec.Size = f.size;
    DosError = 0;
}

bool IsPathEnd(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

void FindFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec) {
    // Dropped before anything can fail, so that FindNext after a failed search cannot go on with
    // an earlier listing.
    rec.state.reset();
    std::size_t cut = pattern.size();
    while (cut > 0 && !IsPathEnd(pattern[cut - 1])) --cut;
    // "C:\SUB\*.PAS" splits into "C:\SUB\" and "*.PAS"; the folder then becomes "C:\SUB", while
    // "C:\" stays whole.
    std::string folder(pattern.substr(0, cut));
    const std::string_view namePattern = pattern.substr(cut);
    // A folder part other than a bare root or drive drops its last separator.
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':')
        folder.pop_back();
    if (folder.empty()) folder = ".";

    auto r = platform::dos::Resolve(folder);
    if (r.failure != drivemap::Failure::None || !r.exists || !r.directory) {
        DosError = dos_error::PathNotFound;
        return;
    }
    if (namePattern.empty()) {
        DosError = dos_error::FileNotFound;
        return;
    }

    const std::string wanted = Template(namePattern);
    const bool directories = (attr & Directory) != 0;
    // Attribute 8 alone asks for the volume label only, and the host's drives have none.
    const bool labelOnly = attr == VolumeID;
    auto state = std::make_shared<SearchState>();
    // Plain files are offered whatever attr holds, unless it is exactly VolumeID; folders need the
    // Directory bit. Both sides go through Template, so they compare in capitals and at fixed
    // positions.
    auto offer = [&](const std::string& name, const std::string& hostPath, bool directory) {
        if (labelOnly) return;
        if (directory && !directories) return;
        if (!Matches(wanted, Template(name))) return;
        state->found.push_back(Describe(name, hostPath, directory));
    };

    // As in DOS, a drive's root has no "." or ".." entries.
    if (!r.driveRoot) {
        offer(".", r.hostPath, true);
        offer("..", r.hostPath + "/..", true);
    }
    for (const auto& e : *platform::SearchEntries(r.hostPath))
        offer(e.dosName, r.hostPath + "/" + e.hostName, e.directory);

    rec.state = std::move(state);
    // An empty first search is FileNotFound; running out later is NoMoreFiles, set by Deliver.
    if (rec.state->found.empty()) {
        DosError = dos_error::FileNotFound;
        return;
    }
    Deliver(rec);
}

void FindNext(SearchRec& rec) {
    // No listing: rec was never searched with, or its FindFirst failed before making one.
    if (!rec.state) {
        DosError = dos_error::NoMoreFiles;
        return;
    }
    Deliver(rec);
}

std::string FSearch(std::string_view name, std::string_view dirList) {
    auto plainFile = [](std::string_view path) {
        auto r = platform::dos::Resolve(path);
        return r.failure == drivemap::Failure::None && r.exists && !r.directory;
    };
    if (plainFile(name)) return PathStr(name).str();
    while (!dirList.empty()) {
        auto semicolon = dirList.find(';');
        std::string dir(dirList.substr(0, semicolon));
        // Takes the semicolon along with the folder; the last folder has none, so the rest of the
        // list goes and the loop ends.
        dirList.remove_prefix(semicolon == std::string_view::npos ? dirList.size() : semicolon + 1);
        if (dir.empty()) continue;
        // A folder ending in a separator or a colon is joined as it is: "C:" and "A.TXT" give
        // "C:A.TXT".
        if (!IsPathEnd(dir.back())) dir += dir.front() == '/' ? '/' : '\\';
        std::string candidate = dir + std::string(name);
        if (plainFile(candidate)) return PathStr(candidate).str();
    }
    return {};
}

// The folder keeps its last separator and the extension its point: "C:\SUB\ZAR.CNF" gives
// "C:\SUB\", "ZAR" and ".CNF".
void FSplit(std::string_view path, DirStr& dir, NameStr& name, ExtStr& ext) {
    std::size_t cut = path.size();
    while (cut > 0 && path[cut - 1] != '\\' && path[cut - 1] != ':') --cut;
    dir = path.substr(0, cut);
    std::string_view rest = path.substr(cut);
    // The last point counts, so "A.B.C" splits into "A.B" and ".C"; without a point the extension
    // is empty.
    auto dot = rest.rfind('.');
    if (dot == std::string_view::npos) dot = rest.size();
    name = rest.substr(0, dot);
    ext = rest.substr(dot);
}
