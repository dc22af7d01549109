// Listings of host folders, kept so that a folder of thousands of names is listed once
// and not again for every name looked up in it.
//
// A listing is dropped after every change Zarnith makes to files itself (create, erase,
// rename, move: the folders concerned) and after every program it runs (all of them), and is never kept longer than a
// second, so that what others change meanwhile is seen soon. A directory search lists
// its folder afresh and keeps that listing.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/drive_map.h"

namespace platform {

using Listing = std::shared_ptr<const std::vector<drivemap::Entry>>;

// The visible entries of a host folder, from the cache when it holds them.
Listing ListedEntries(const std::string& hostFolder);
// The same, listed again now and kept.
Listing FreshEntries(const std::string& hostFolder);
void DropFolderListings();
// Drops the listing of the folder that holds hostPath (after a change to that name).
void DropListingOf(const std::string& hostPath);
// Adds a plain file that Zarnith has just made under a name that was free (no entry of
// that DOS name) to its folder's listing, so that the folder need not be listed again.
void NoteNewFile(const std::string& hostPath);

// Drops the listings when it goes out of scope: at the end of an operation that
// changes files, whichever way it leaves.
struct FolderListingsDropped {
    FolderListingsDropped() = default;
    FolderListingsDropped(const FolderListingsDropped&) = delete;
    FolderListingsDropped& operator=(const FolderListingsDropped&) = delete;
    ~FolderListingsDropped() { DropFolderListings(); }
};

}  // namespace platform
