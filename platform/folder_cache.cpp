/*
 * Keeps folder listings in one map shared by the whole process, keyed by host path and stamped
 * with the time of listing. ListedEntries answers from the map while a listing is young enough and
 * otherwise goes through FreshEntries, which lists the folder and stores the result. After a
 * change the folder's listing is erased or, for a new file, replaced by an extended copy. Nothing
 * locks the map, so calls must not overlap between threads.
 */
#include "platform/folder_cache.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kKeptFor = std::chrono::seconds(1);

struct Kept {
    Listing entries;
    Clock::time_point listedAt;
};

std::unordered_map<std::string, Kept>& Cache() {
    static std::unordered_map<std::string, Kept> cache;
    return cache;
}

}  // namespace

Listing FreshEntries(const std::string& hostFolder) {
    auto entries = std::make_shared<const std::vector<drivemap::Entry>>(drivemap::VisibleEntries(hostFolder));
    Cache()[hostFolder] = Kept{entries, Clock::now()};
    return entries;
}

Listing ListedEntries(const std::string& hostFolder) {
    auto& cache = Cache();
    auto it = cache.find(hostFolder);
    if (it != cache.end() && Clock::now() - it->second.listedAt < kKeptFor) return it->second.entries;
    return FreshEntries(hostFolder);
}

void DropFolderListings() { Cache().clear(); }

void DropListingOf(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return DropFolderListings();
    // The key is the path up to the last slash: "/a/b" drops "/a", and "/a" drops "/".
    Cache().erase(slash == 0 ? std::string("/") : hostPath.substr(0, slash));
}

void NoteNewFile(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return DropFolderListings();
    const std::string folder = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
    const std::string name = hostPath.substr(slash + 1);
    auto it = Cache().find(folder);
    if (it == Cache().end() || !drivemap::IsDosName(name)) return;
    // Callers may still hold the shared list, so a copy is extended; listedAt stays as it was, and
    // the listing expires no later.
    auto entries = std::make_shared<std::vector<drivemap::Entry>>(*it->second.entries);
    const drivemap::Entry entry{drivemap::ToUpper(name), name, false};
    // The binary search needs the entries sorted by dosName, and inserting at its result keeps
    // them so.
    auto at = std::lower_bound(entries->begin(), entries->end(), entry,
                               [](const drivemap::Entry& a, const drivemap::Entry& b) { return a.dosName < b.dosName; });
    if (at != entries->end() && at->dosName == entry.dosName) {
        Cache().erase(it);  // not as expected: list it again
        return;
    }
    entries->insert(at, entry);
    it->second.entries = std::move(entries);
}

}  // namespace platform
