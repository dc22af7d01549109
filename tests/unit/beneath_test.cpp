// Zarnith's own file operations never leave a drive, even when a folder on the way is
// swapped for a link to an outside folder after its listing was kept: every operation on
// a built path walks from the drive's folder with no link followed, through openat2 and
// through openat one name at a time alike.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/dos/beneath.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/folder_cache.h"
#include "platform/dos/host_files.h"
#include "test_support.h"
#include "whole_file.h"

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

class BeneathTest : public TempDriveTest, public ::testing::WithParamInterface<bool> {
protected:
    BeneathTest() {
        platform::dos::UseOpenat2(GetParam());
        // Without change notices a kept listing is not told of the swap (as on a network
        // drive): the path still resolves as before, through the link.
        platform::UseChangeNotices(false);
        MapDriveTo('C', "c");
        StartIn("c");
        Put("c/UTIL/TOOL.EXE", "inside");
        Put("c/UTIL/TOOL.old", "inside backup");
        Put("c/HOME.TXT", "at home");
        Put("outside/TOOL.EXE", "outside");
        Put("outside/TOOL.old", "outside backup");
    }
    ~BeneathTest() override {
        platform::UseChangeNotices(true);
        platform::dos::UseOpenat2(true);
    }

    void Put(const std::string& rel, const std::string& content) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
    }

    // Every file below `folder`, with its content.
    std::map<std::string, std::string> Files(const std::string& folder) const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(root / folder))
            if (e.is_regular_file()) all[fs::relative(e.path(), root).string()] = ReadWhole(e.path());
        return all;
    }

    // C:\UTIL goes aside and a link to the outside folder takes its name.
    void SwapForALink() {
        fs::rename(root / "c/UTIL", root / "c/UTIL2");
        fs::create_directory_symlink(root / "outside", root / "c/UTIL");
    }
};

TEST_P(BeneathTest, NoOperationOnABuiltPathGoesThroughAFolderSwappedForALink) {
    struct Case {
        const char* name;
        std::function<void()> run;  // acts on C:\UTIL\TOOL.EXE or beside it, and is refused
    };
    const std::vector<Case> cases = {
        {"Examine", [] { EXPECT_FALSE(files::Examine("C:\\UTIL\\TOOL.EXE", true).exists); }},
        {"ReadBytes", [] { EXPECT_EQ(files::ReadBytes("C:\\UTIL\\TOOL.EXE", 0, 7), ""); }},
        {"ContentHashOf", [] { EXPECT_EQ(files::ContentHashOf("C:\\UTIL\\TOOL.EXE"), ""); }},
        {"FolderId", [] { EXPECT_FALSE(files::FolderId("C:\\UTIL").valid); }},
        {"MoveNoReplace out of it",
         [] {
             files::FileId moved;
             EXPECT_NE(files::MoveNoReplace("C:\\UTIL\\TOOL.old", "C:\\TOOL.EXE", "", moved), 0);
         }},
        {"MoveNoReplace into it",
         [] {
             files::FileId moved;
             EXPECT_NE(files::MoveNoReplace("C:\\HOME.TXT", "C:\\UTIL\\HOME.TXT", "", moved), 0);
         }},
        {"RemoveIfSame",
         [this] {
             // Told the very file the link leads to, as a race could make it.
             struct stat st {};
             ASSERT_EQ(::stat((root / "outside/TOOL.old").c_str(), &st), 0);
             const files::FileId outside{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                         true};
             EXPECT_NE(files::RemoveIfSame("C:\\UTIL\\TOOL.old", outside), 0);
         }},
        {"Erase",
         [] {
             FileVar f;
             Assign(f, "C:\\UTIL\\TOOL.old");
             Erase(f);
             EXPECT_NE(IOResult(), 0);
         }},
        {"Rename",
         [] {
             FileVar f;
             Assign(f, "C:\\UTIL\\TOOL.EXE");
             Rename(f, "C:\\UTIL\\TOOL.BAK");
             EXPECT_NE(IOResult(), 0);
         }},
        {"Rewrite",
         [] {
             FileVar f;
             Assign(f, "C:\\UTIL\\TOOL.EXE");
             Rewrite(f);
             EXPECT_NE(IOResult(), 0);
             Close(f);
             (void)IOResult();
         }},
        {"Reset",
         [] {
             FileVar f;
             Assign(f, "C:\\UTIL\\TOOL.EXE");
             Reset(f);
             EXPECT_NE(IOResult(), 0);
             Close(f);
             (void)IOResult();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (fs::is_symlink(root / "c/UTIL")) {  // the last case's swap, undone
            fs::remove(root / "c/UTIL");
            fs::rename(root / "c/UTIL2", root / "c/UTIL");
        }
        fs::remove(root / "c/TOOL.EXE");
        // The listings are kept while the folder is still itself, then it is swapped.
        ASSERT_TRUE(files::Examine("C:\\UTIL\\TOOL.EXE").exists);
        ASSERT_TRUE(files::Examine("C:\\UTIL\\TOOL.old").exists);
        ASSERT_FALSE(files::Examine("C:\\UTIL\\HOME.TXT").exists);
        ASSERT_FALSE(files::Examine("C:\\TOOL.EXE").exists);
        const auto outside = Files("outside");
        const auto moved = Files("c/UTIL");
        SwapForALink();

        c.run();
        EXPECT_EQ(Files("outside"), outside);
        std::map<std::string, std::string> aside;  // the folder's files, where it went
        for (const auto& [path, content] : moved)
            aside["c/UTIL2" + path.substr(std::string("c/UTIL").size())] = content;
        EXPECT_EQ(Files("c/UTIL2"), aside);
        EXPECT_TRUE(fs::exists(root / "c/HOME.TXT"));
        EXPECT_FALSE(fs::exists(root / "c/TOOL.EXE"));
    }
}

TEST_P(BeneathTest, OperationsBelowTheDriveStillWork) {
    // The same operations where nothing was swapped: the walk takes the folders as they are.
    files::FileId moved;
    ASSERT_EQ(files::MoveNoReplace("C:\\UTIL\\TOOL.old", "C:\\UTIL\\TOOL.BAK", "tool.bak", moved), 0);
    EXPECT_TRUE(fs::exists(root / "c/UTIL/tool.bak"));
    EXPECT_EQ(files::ReadBytes("C:\\UTIL\\TOOL.EXE", 2, 3), "sid");
    EXPECT_TRUE(files::FolderId("C:\\UTIL").valid);
    FileVar f;
    Assign(f, "C:\\UTIL\\TOOL.BAK");
    Erase(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_FALSE(fs::exists(root / "c/UTIL/tool.bak"));
}

INSTANTIATE_TEST_SUITE_P(Walks, BeneathTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& test) {
    return std::string(test.param ? "Openat2" : "OneNameAtATime");
});

}  // namespace
