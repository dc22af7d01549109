// A fresh temporary folder for one test, with a unique name, so tests that run side by side
// (ctest -j, or two runs at once) never share or remove each other's. The name stays short:
// DOS services cut paths to 79 characters, and tests put host paths into configurations.
#pragma once
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A name already taken is never reused (nor emptied): it may be another run's folder.
inline std::filesystem::path FreshTestFolder(const std::string& tag) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    std::random_device random;
    for (;;) {
        const std::filesystem::path folder = temp / ("zarnith-" + tag + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder)) return folder;
    }
}

// Removes a test folder and everything in it, also folders a test made read-only: a normal
// user (unlike root) cannot remove what stands in a folder without write permission. Links
// are removed, never followed. Never throws, so it can run in a destructor.
inline void RemoveTestFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec))) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
    }
    fs::remove_all(folder, ec);
}
