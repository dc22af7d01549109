// A fresh temporary folder for one test, with a unique name, so tests that run side by side
// (ctest -j, or two runs at once) never share or remove each other's. The name stays short:
// DOS services cut paths to 79 characters, and tests put host paths into configurations.
#pragma once
#include <filesystem>
#include <random>
#include <string>

inline std::filesystem::path FreshTestFolder(const std::string& tag) {
    const std::string name = "zarnith-" + tag + "-" + std::to_string(std::random_device{}());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
