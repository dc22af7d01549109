// Directory search by the 8.3 rule, FSearch and FSplit, on a real temporary folder tree.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_setup.h"
#include "platform/runtime/dos_errors.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class DosSearchTest : public TempDriveTest {
protected:
    DosSearchTest() {
        fs::create_directories(root / "c" / "Sub" / "Deeper");
        fs::create_directories(root / "outside");
        for (const char* name : {"RUN.EXE", "game.exe", "README", "notes.txt", "toolongname.exe", ".hidden.exe",
                                 "TWIN.EXE", "twin.exe", "Sub/a.exe", "X.EXE", "Sub/X.EXE"})
            std::ofstream(root / "c" / name) << name;
        std::ofstream(root / "outside" / "far.exe") << "far";
        fs::create_symlink(root / "c" / "RUN.EXE", root / "c" / "LINKIN.EXE");
        fs::create_symlink(root / "outside" / "far.exe", root / "c" / "LINKOUT.EXE");
        fs::create_symlink(root / "outside", root / "c" / "LINKDIR");
        MapDriveTo('C', "c");
        StartIn("c");
    }

    // Every name FindFirst/FindNext deliver, or the DosError that stopped the first.
    static std::string List(const std::string& pattern, std::uint8_t attr) {
        SearchRec rec;
        FindFirst(pattern, attr, rec);
        if (DosError != 0) return "error " + std::to_string(DosError);
        std::string names;
        while (DosError == 0) {
            EXPECT_LE(rec.Name.size(), 12u);
            names += (names.empty() ? "" : " ") + rec.Name.str();
            FindNext(rec);
        }
        EXPECT_EQ(DosError, dos_error::NoMoreFiles);
        return names;
    }
};

TEST_F(DosSearchTest, PatternsFollowTheEightThreeRule) {
    struct Case {
        const char* pattern;
        std::uint8_t attr;
        const char* names;
    };
    const Case cases[] = {
        // Hidden from DOS: long names, dot names, the second case twin, symbolic links.
        {"C:\\*.exe", Archive, "GAME.EXE RUN.EXE TWIN.EXE X.EXE"},
        {"C:\\*.*", Directory, "GAME.EXE NOTES.TXT README RUN.EXE SUB TWIN.EXE X.EXE"},
        {"C:\\*.*", Archive, "GAME.EXE NOTES.TXT README RUN.EXE TWIN.EXE X.EXE"},
        {"C:\\*", Directory, "README SUB"},  // no point: a blank extension
        {"C:\\*", Archive, "README"},
        {"C:\\?UN.EXE", Archive, "RUN.EXE"},
        {"C:\\R*", Archive, "README"},
        {"C:\\r*.*", Archive, "README RUN.EXE"},
        {"C:\\*.E?E", Archive, "GAME.EXE RUN.EXE TWIN.EXE X.EXE"},
        {"C:\\GAME.EXEC", Archive, "GAME.EXE"},  // the template holds three
        {"*.EXE", Archive, "GAME.EXE RUN.EXE TWIN.EXE X.EXE"},
        // "." and ".." only below the root, first, and only for attribute 16.
        {"C:\\SUB\\*", Directory, ". .. DEEPER"},
        {"C:\\SUB\\*.*", Directory, ". .. A.EXE DEEPER X.EXE"},
        {"C:\\SUB\\*.*", Archive, "A.EXE X.EXE"},
        {"c:/sub/deeper/*.*", Directory, ". .."},
        {"C:\\SUB\\DEEPER\\*.EXE", Directory, "error 2"},  // nothing matches in a folder that is there
        {"C:\\TOOLONG*.*", Archive, "error 2"},
        {"C:\\LINK*.*", Directory, "error 2"},
        {"C:\\NOPE\\*.*", Directory, "error 3"},
        {"C:\\LINKDIR\\*.*", Directory, "error 3"},
        {"E:\\*.*", Directory, "error 3"},
        {"[:\\*.*", Directory, "error 3"},  // letters outside A-Z name no drive
        {"/:\\*.*", Directory, "error 3"},
        {"/SUB/*.EXE", Archive, "A.EXE X.EXE"},  // "/" is a separator: the drive's root
        // A point with nothing after it: no extension.
        {"C:\\README.", Archive, "README"},
        {"C:\\*.", Directory, "README SUB"},
        {"C:\\SUB\\*.", Directory, ". .. DEEPER"},
        // "?" at the end of a part also matches nothing there.
        {"C:\\READM?", Archive, "README"},
        {"C:\\X?.EXE", Archive, "X.EXE"},
        {"C:\\GAM?????.EX?", Archive, "GAME.EXE"},
        {"C:\\RUN.EX??", Archive, "RUN.EXE"},
        // ".." climbs below the root only.
        {"C:\\SUB\\..\\*", Directory, "README SUB"},
        {"C:\\..\\*.*", Directory, "error 3"},
        {"\\..\\*.*", Directory, "error 3"},
        // Attribute 0 gives plain files; 8 alone only the volume label, which no drive has.
        {"C:\\*.*", 0, "GAME.EXE NOTES.TXT README RUN.EXE TWIN.EXE X.EXE"},
        {"C:\\*.*", VolumeID, "error 2"},
        {"C:\\SUB\\*.*", VolumeID, "error 2"},
        {"C:\\*.*", VolumeID | Directory, "GAME.EXE NOTES.TXT README RUN.EXE SUB TWIN.EXE X.EXE"},
    };
    for (const auto& c : cases) EXPECT_EQ(List(c.pattern, c.attr), c.names) << c.pattern << " attr " << int(c.attr);
}

TEST_F(DosSearchTest, RelativePatternsStartInTheStartFolder) {
    platform::SetStartFolder((root / "c" / "Sub").string());
    EXPECT_EQ(List("*.EXE", Archive), "A.EXE X.EXE");
    EXPECT_EQ(List("..\\R*.*", Archive), "README RUN.EXE");
    EXPECT_EQ(List("\\*", Directory), "README SUB");
    EXPECT_EQ(List("..\\..\\*", Directory), "error 3");

    // Started outside every drive, the start folder is the root of a drive of its own.
    platform::SetStartFolder((root / "outside").string());
    EXPECT_EQ(List("*.*", Directory), "FAR.EXE");
    EXPECT_EQ(List("..\\*.*", Directory), "error 3");
}

TEST_F(DosSearchTest, RecordsCarryAttributesAndSizes) {
    SearchRec rec;
    FindFirst("C:\\SUB\\*.*", Directory, rec);
    ASSERT_EQ(DosError, 0);
    EXPECT_EQ(rec.Name, ".");
    EXPECT_EQ(rec.Attr, Directory);
    FindNext(rec);
    FindNext(rec);
    EXPECT_EQ(rec.Name, "A.EXE");
    EXPECT_EQ(rec.Attr, Archive);
    EXPECT_EQ(rec.Size, 9);  // "Sub/a.exe"
    FindNext(rec);
    EXPECT_EQ(rec.Name, "DEEPER");
    EXPECT_EQ(rec.Attr, Directory);
}

TEST_F(DosSearchTest, FSearchTriesTheBareNameFirst) {
    struct Case {
        const char* name;
        const char* dirs;
        const char* found;
    };
    const Case cases[] = {
        {"X.EXE", "C:\\SUB", "X.EXE"},  // the current directory wins
        {"A.EXE", "C:\\NOPE;;C:\\SUB", "C:\\SUB\\A.EXE"},
        {"a.exe", "C:\\SUB\\", "C:\\SUB\\a.exe"},
        {"DEEPER", "C:\\SUB\\", ""},  // a folder is not a file
        {"SUB", "", ""},
        {"LINKIN.EXE", "C:\\", ""},
        {"MISSING.EXE", "C:\\;C:\\SUB", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FSearch(c.name, c.dirs), c.found) << c.name << " in " << c.dirs;
}

TEST(DosFSplit, CutsAtTheLastSeparatorAndPoint) {
    struct Case {
        std::string path, dir, name, ext;
    };
    const std::string longDir = "C:\\" + std::string(70, 'D') + "\\";
    const Case cases[] = {
        {"C:\\GAMES\\RUN.EXE", "C:\\GAMES\\", "RUN", ".EXE"},
        {"C:RUN", "C:", "RUN", ""},
        {"RUN.TAR.GZ", "", "RUN.TAR", ".GZ"},
        {"\\DIR.X\\FILE", "\\DIR.X\\", "FILE", ""},
        {"ABCDEFGHIJ.EXTRA", "", "ABCDEFGH", ".EXT"},
        {longDir + "A.B", "C:\\" + std::string(64, 'D'), "A", ".B"},
    };
    for (const auto& c : cases) {
        DirStr dir;
        NameStr name;
        ExtStr ext;
        FSplit(c.path, dir, name, ext);
        EXPECT_EQ(dir.str(), c.dir) << c.path;
        EXPECT_EQ(name.str(), c.name) << c.path;
        EXPECT_EQ(ext.str(), c.ext) << c.path;
    }
}

}  // namespace
