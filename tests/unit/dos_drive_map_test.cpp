// The drive table and DOS path translation on a real folder tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/drivemap/drive_map.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

class DriveMapTest : public ::testing::Test {
protected:
    DriveMapTest() : root(FreshTestFolder("drivemap")) {
        fs::create_directories(root / "c" / "Games" / "Deep");
        fs::create_directories(root / "d");
        fs::create_directories(root / "outside");
        Touch("c/Games/Run.exe");
        Touch("c/Games/Deep/x.txt");
        Touch("c/TWIN.TXT");
        Touch("c/twin.txt");
        Touch("c/toolongname.txt");
        Touch("outside/secret.txt");
        Touch("d/readme");
        fs::create_symlink(root / "outside", root / "c" / "LINKDIR");
        fs::create_symlink(root / "outside" / "secret.txt", root / "c" / "LINK.TXT");
        map.folders['C' - 'A'] = (root / "c").string();
        map.folders['D' - 'A'] = (root / "d").string();
        map.startFolder = (root / "c" / "Games").string();
    }
    ~DriveMapTest() override { RemoveTestFolder(root); }

    void Touch(const std::string& rel) { std::ofstream(root / rel) << "x"; }
    std::string In(const std::string& rel) const { return (root / rel).string(); }

    const fs::path root;
    drivemap::DriveMap map;
};

TEST_F(DriveMapTest, TranslatesDosPathsInsideTheirDrive) {
    struct Case {
        const char* dos;
        std::optional<std::string> host;  // relative to the tree; nullopt: refused
    };
    const Case cases[] = {
        {"C:\\GAMES\\RUN.EXE", "c/Games/Run.exe"},
        {"c:/games/run.exe", "c/Games/Run.exe"},
        {"RUN.EXE", "c/Games/Run.exe"},  // the current directory
        {"DEEP\\X.TXT", "c/Games/Deep/x.txt"},
        {"..\\TWIN.TXT", "c/TWIN.TXT"},  // case twins: the first in sort order
        {"\\twin.txt", "c/TWIN.TXT"},
        {"..", "c"},
        {"C:\\GAMES\\..\\GAMES\\RUN.EXE", "c/Games/Run.exe"},
        {"/GAMES/RUN.EXE", "c/Games/Run.exe"},         // a leading "/" is the drive's root
        {"C:\\GAMES\\.\\new.txt", "c/Games/NEW.TXT"},  // a name to create is stored in capitals
        {"D:\\", "d"},
        {"D:new.txt", "d/NEW.TXT"},   // another drive: relative to its root
        {"D:\\README.", "d/readme"},  // a point alone: no extension
        {"D:\\README", "d/readme"},
        {"C:\\..\\GAMES\\RUN.EXE", std::nullopt},  // nothing above a root
        {"..\\..", std::nullopt},
        {"D:..", std::nullopt},
        {"[:\\X.TXT", std::nullopt},  // letters outside A-Z name no drive
        {"/:\\CHECK.TMP", std::nullopt},
        {"1:\\CHECK.TMP", std::nullopt},
        {"C:\\NOPE\\X.TXT", std::nullopt},          // missing folder on the way
        {"C:\\GAMES\\RUN.EXE\\X", std::nullopt},    // a file used as a folder
        {"E:\\X.TXT", std::nullopt},                // no such drive
        {"C:\\LINKDIR\\SECRET.TXT", std::nullopt},  // links are not followed
        {"C:\\TOOLONGNAME.TXT", "c/TOOLONGN.TXT"},  // DOS cuts the name; the long host name is invisible
        {"C:\\A*.TXT", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        auto host = drivemap::ToHostPath(map, c.dos);
        if (c.host) {
            ASSERT_TRUE(host.has_value());
            EXPECT_EQ(*host, In(*c.host));
        } else {
            EXPECT_FALSE(host.has_value());
        }
    }
}

TEST_F(DriveMapTest, SymlinkNameIsNotFollowedWhenCreating) {
    // The link is invisible: the path names a new entry beside it, never its target.
    auto host = drivemap::ToHostPath(map, "C:\\LINK.TXT");
    ASSERT_TRUE(host.has_value());
    auto r = drivemap::Resolve(map, "C:\\LINK.TXT");
    EXPECT_FALSE(r.exists);
    EXPECT_EQ(fs::path(*host).parent_path(), root / "c");
}

TEST_F(DriveMapTest, HostPathsOnlyWhereTheUserNamesAProgram) {
    auto named = drivemap::ResolveNamedByUser(map, "/usr/bin/env");
    EXPECT_EQ(named.failure, drivemap::Failure::None);
    EXPECT_EQ(named.hostPath, "/usr/bin/env");
    EXPECT_EQ(named.drive, -2);
    EXPECT_TRUE(named.exists);
    // A DOS path the user names is a DOS path all the same.
    EXPECT_EQ(drivemap::ResolveNamedByUser(map, "C:\\GAMES\\RUN.EXE").hostPath, In("c/Games/Run.exe"));
    // The same text built by the system stays on the current drive.
    EXPECT_EQ(drivemap::Resolve(map, "/usr/bin/env").failure, drivemap::Failure::PathNotFound);
}

// Whatever a path says, it resolves inside its drive's folder or not at all.
TEST_F(DriveMapTest, NoBuiltPathLeavesItsDrive) {
    const std::string escapes[] = {
        "/etc/passwd",         "/",
        "/:\\check.tmp",       "\\..\\OUTSIDE\\SECRET.TXT",
        "..\\..\\..\\..\\ETC", "C:..\\..\\OUTSIDE",
        "LINKDIR\\..\\..\\X",  "C:\\LINKDIR\\NEW.TXT",
        "C:\\LINK.TXT",        "D:\\..\\C\\TWIN.TXT",
        "..\\..\\C\\TWIN.TXT", "C:\\GAMES\\DEEP\\..\\..\\..",
    };
    auto inside = [](const std::string& path, const std::string& folder) {
        return path == folder || path.rfind(folder + "/", 0) == 0;
    };
    for (const auto& start : {In("c/Games"), In("outside")}) {
        map.startFolder = start;
        for (const auto& path : escapes) {
            SCOPED_TRACE(path + " from " + start);
            auto r = drivemap::Resolve(map, path);
            if (r.failure != drivemap::Failure::None) continue;
            const std::string folder = r.drive >= 0 ? map.folders[static_cast<std::size_t>(r.drive)] : map.startFolder;
            EXPECT_TRUE(inside(r.hostPath, folder)) << r.hostPath;
            // What exists there is there, not behind a link.
            if (r.exists) {
                EXPECT_TRUE(inside(fs::canonical(r.hostPath).string(), folder)) << r.hostPath;
            }
        }
    }
}

TEST_F(DriveMapTest, CurrentDriveIsTheDeepestHoldingTheStartFolder) {
    EXPECT_EQ(drivemap::CurrentDrive(map), 'C' - 'A');
    map.folders['G' - 'A'] = In("c/Games");
    EXPECT_EQ(drivemap::CurrentDrive(map), 'G' - 'A');
    EXPECT_EQ(drivemap::ToHostPath(map, "\\RUN.EXE"), std::optional<std::string>(In("c/Games/Run.exe")));

    // Outside every drive, the start folder is a drive of its own.
    map.startFolder = In("outside");
    EXPECT_EQ(drivemap::CurrentDrive(map), -1);
    EXPECT_EQ(drivemap::ToHostPath(map, "SECRET.TXT"), std::optional<std::string>(In("outside/secret.txt")));
    EXPECT_EQ(drivemap::ToHostPath(map, "..\\OUTSIDE\\SECRET.TXT"), std::nullopt);  // its root is its top
}

TEST_F(DriveMapTest, ListingShowsOnlyDosNamesOnce) {
    auto entries = drivemap::VisibleEntries(In("c"));
    std::string names;
    for (const auto& e : entries) names += e.dosName + "=" + e.hostName + (e.directory ? "/" : "") + " ";
    EXPECT_EQ(names, "GAMES=Games/ TWIN.TXT=TWIN.TXT ");
}

TEST_F(DriveMapTest, EnvironmentNamesTheDrives) {
    ::setenv("ZARNITH_DRIVE_d", In("d").c_str(), 1);
    ::unsetenv("ZARNITH_DRIVE_C");
    ::unsetenv("ZARNITH_DRIVE_c");
    auto fromEnv = drivemap::FromEnvironment();
    ::unsetenv("ZARNITH_DRIVE_d");
    EXPECT_EQ(fromEnv.folders['D' - 'A'], In("d"));
    EXPECT_EQ(fromEnv.folders['C' - 'A'], fs::current_path().string());  // C defaults to the working folder
    EXPECT_EQ(fromEnv.startFolder, fs::current_path().string());
    auto entries = drivemap::EnvironmentEntries(fromEnv);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "ZARNITH_DRIVE_D=" + In("d")), entries.end());
}

TEST(DosName, EightThreeRule) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"A", true},       {"RUN.EXE", true},   {"12345678.123", true}, {"~$-_{}.!", true}, {"123456789", false},
        {"A.1234", false}, {".PROFILE", false}, {"A.", false},          {"A.B.C", false},   {"SP ACE", false},
        {"A*", false},     {"", false},         {"CAF\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(drivemap::IsDosName(c.name), c.valid) << c.name;
}

}  // namespace
