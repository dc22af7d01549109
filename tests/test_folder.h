// A fresh temporary folder for one test: named after the test and made unique, so tests
// that run side by side (ctest -j, or two runs at once) never share or remove each other's.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

inline std::filesystem::path FreshTestFolder(const std::string& tag) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "zarnith-" + tag;
    if (info != nullptr) name += std::string("-") + info->name();
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    name += "-" + std::to_string(std::random_device{}());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
