// Every #include of the product code keeps to the layer table of the README's Code section:
// a file includes only what stands on a lower layer or in its own row, and no internal/
// header of another place.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

struct Place {
    std::string where;  // a folder ending in "/" or one file
    int layer;
    int row;  // places of one row may include each other
};

// The rows of the table that carry a layer number: "| 3 | `platform/dos/`, `x.h` | ... |".
std::vector<Place> LayerTable(const std::string& readme) {
    std::vector<Place> places;
    static const std::regex row(R"(^\| (\d+) \| ([^|]*)\|)"), name("`([^`]+)`");
    std::istringstream lines(readme);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        const std::string cell = m[2];
        for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it)
            places.push_back({(*it)[1], std::stoi(m[1]), rows});
        ++rows;
    }
    return places;
}

// The most specific place that holds path, or null.
const Place* PlaceOf(const std::vector<Place>& places, const std::string& path) {
    const Place* best = nullptr;
    for (const Place& p : places) {
        const bool holds = p.where.ends_with('/') ? path.starts_with(p.where) : path == p.where;
        if (holds && (best == nullptr || p.where.size() > best->where.size())) best = &p;
    }
    return best;
}

// What breaks the table, one line per include; files maps a path to its text. Includes of
// names the table does not hold (the standard library, system headers) are not looked at.
std::vector<std::string> LayerFaults(const std::vector<Place>& places, const std::map<std::string, std::string>& files,
                                     int* checked = nullptr) {
    std::vector<std::string> faults;
    static const std::regex include(R"(^\s*#\s*include\s*\"([^\"]+)\")");
    for (const auto& [path, text] : files) {
        const Place* own = PlaceOf(places, path);
        if (own == nullptr) {
            faults.push_back(path + " is in no layer");
            continue;
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[1];
            const Place* other = PlaceOf(places, target);
            if (other == nullptr) continue;
            if (checked != nullptr) ++*checked;
            const bool internal = target.find("/internal/") != std::string::npos;
            const bool fine = other == own || (!internal && (other->row == own->row || other->layer < own->layer));
            if (!fine) faults.push_back(path + " includes " + target);
        }
    }
    return faults;
}

TEST(IncludeLayers, AWrongIncludeIsNamed) {
    const auto places = LayerTable(
        "| layer | where | what |\n|---|---|---|\n"
        "| 1 | `low/` | |\n| 2 | `mid/`, `top/seam.h` | |\n| 3 | `top/` | |\n"
        "| | `tests/` | |\n");
    ASSERT_EQ(places.size(), 4u);
    const std::map<std::string, std::string> files = {
        {"low/a.cpp", "#include \"low/a.h\"\n#include <vector>\n"},                       // own place
        {"mid/b.cpp", "#include \"low/a.h\"\n#include \"top/c.h\"\n"},                    // up a layer
        {"top/seam.h", "#include \"mid/b.h\"\n  #  include \"top/c.h\"\n"},               // its row; a layer up
        {"top/c.cpp", "#include \"mid/internal/d.h\"\n#include \"top/internal/e.h\"\n"},  // another's internal/
        {"tests/t.cpp", "#include \"top/c.h\"\n"},
    };
    EXPECT_EQ(LayerFaults(places, files),
              (std::vector<std::string>{"mid/b.cpp includes top/c.h", "tests/t.cpp is in no layer",
                                        "top/c.cpp includes mid/internal/d.h", "top/seam.h includes top/c.h"}));
}

TEST(IncludeLayers, TheProductCodeKeepsToTheReadmeTable) {
    const fs::path root = ZARNITH_SOURCE_DIR;
    const auto places = LayerTable(ReadWhole(root / "README.md"));
    ASSERT_GE(places.size(), 10u) << "the README's layer table was not found";
    std::map<std::string, std::string> files;
    for (const char* top : {"platform", "control", "screens", "input", "batch", "errors", "tools"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                files[fs::relative(entry.path(), root).string()] = ReadWhole(entry.path());
        }
    }
    int checked = 0;
    EXPECT_EQ(LayerFaults(places, files, &checked), std::vector<std::string>{});
    EXPECT_GT(checked, 200);
}

}  // namespace
