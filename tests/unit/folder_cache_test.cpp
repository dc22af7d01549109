// Kept folder listings against changes made behind Zarnith's back, as a program it runs
// makes them: after the program (DropFolderListings) every answer is the host's own, with
// change notices and without them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/dos/dos_state.h"
#include "platform/dos/folder_cache.h"
#include "platform/dos/host_files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class FolderCacheTest : public TempDriveTest, public ::testing::WithParamInterface<bool> {
protected:
    FolderCacheTest() { platform::UseChangeNotices(GetParam()); }
    ~FolderCacheTest() override { platform::UseChangeNotices(true); }

    static void Make(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "MZ";
    }

    // What the DOS services say of a path: its host path below base ("-" when missing, a
    // folder with "/"),
    // whether its name is taken in any case, and the programs of its folder no DOS name
    // reaches.
    static std::string Answer(const std::string& dosPath, const fs::path& base) {
        namespace files = platform::files;
        const auto r = platform::dos::Resolve(dosPath);
        std::string answer = r.failure != drivemap::Failure::None ? "fails"
                             : r.exists ? fs::relative(r.hostPath, base).string() + (r.directory ? "/" : "")
                                        : "-";
        answer += files::HostNameTaken(dosPath) ? " taken" : " free";
        for (const auto& name : files::UnreachablePrograms(dosPath.substr(0, dosPath.rfind('\\') + 1)))
            answer += " " + name;
        return answer;
    }
};

TEST_P(FolderCacheTest, AnswersFollowChangesMadeByAProgram) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&drive)> before, change;
        const char* drive;  // the drive's folder below root
        const char* dosPath;
        const char* answer;  // after the change
        // Made while no program runs: seen at once, where change notices are had (and
        // with alsoUnwatched where they are not).
        bool whileNothingRuns = false;
        bool alsoUnwatched = false;
    };
    const Case cases[] = {
        {"a new file", [](auto&) {}, [](auto& c) { Make(c / "NEW.EXE"); }, "c", "C:\\NEW.EXE", "c/NEW.EXE taken"},
        {"a file removed", [](auto& c) { Make(c / "OLD.EXE"); }, [](auto& c) { fs::remove(c / "OLD.EXE"); }, "c",
         "C:\\OLD.EXE", "- free"},
        {"the shown twin removed, its twin of another case stays", [](auto& c) { Make(c / "B.EXE"); },
         [](auto& c) {
             Make(c / "b.exe");
             fs::remove(c / "B.EXE");
         },
         "c", "C:\\B.EXE", "c/b.exe taken"},
        {"a twin of another case that sorts first", [](auto& c) { Make(c / "t.exe"); },
         [](auto& c) { Make(c / "T.EXE"); }, "c", "C:\\T.EXE", "c/T.EXE taken"},
        {"a link under the name: not shown, but taken", [](auto&) {},
         [](auto& c) { fs::create_symlink(c / "ELSEWHERE", c / "L.EXE"); }, "c", "C:\\L.EXE", "- taken"},
        {"a file put in place of a folder", [](auto& c) { fs::create_directories(c / "F.EXE"); },
         [](auto& c) {
             fs::remove(c / "F.EXE");
             Make(c / "F.EXE");
         },
         "c", "C:\\F.EXE", "c/F.EXE taken"},
        {"a program no DOS name reaches", [](auto&) {}, [](auto& c) { Make(c / "longer name.exe"); }, "c", "C:\\X.EXE",
         "- free longer name.exe"},
        {"a subfolder moved away and another made under its name", [](auto& c) { Make(c / "SUB" / "A.EXE"); },
         [](auto& c) {
             fs::rename(c / "SUB", c / "GONE");
             Make(c / "SUB" / "Z.EXE");
         },
         "c", "C:\\SUB\\A.EXE", "- free"},
        {"the drive's own folder moved away and another made at its path", [](auto& c) { Make(c / "A.EXE"); },
         [](auto& c) {
             fs::rename(c, c.parent_path() / "moved");
             Make(c / "Z.EXE");
         },
         "c", "C:\\A.EXE", "- free"},
        {"a folder above the drive moved away and the same path made anew", [](auto& c) { Make(c / "A.EXE"); },
         [](auto& c) {
             fs::rename(c.parent_path(), c.parent_path().parent_path() / "moved");
             Make(c / "Z.EXE");
         },
         "up/c", "C:\\A.EXE", "- free"},
        {"a folder above a kept one moved away and the same path made anew",
         [](auto& c) { Make(c / "UP" / "SUB" / "A.EXE"); },
         [](auto& c) {
             fs::rename(c / "UP", c / "GONE");
             Make(c / "UP" / "SUB" / "Z.EXE");
         },
         "c", "C:\\UP\\SUB\\A.EXE", "- free", true},
        {"a new file in a kept folder", [](auto&) {}, [](auto& c) { Make(c / "n.exe"); }, "c", "C:\\N.EXE",
         "c/n.exe taken", true},
        // The drive's folder put aside and made again by another program of the user's:
        // the kept GAMES is no longer the one its path leads to, and its own watch is told
        // nothing.
        {"the drive's folder replaced", [](auto& c) { Make(c / "GAMES" / "OLD.EXE"); },
         [](auto& c) {
             fs::rename(c, c.string() + "-aside");
             Make(c / "GAMES" / "NEW.EXE");
         },
         "c", "C:\\GAMES\\NEW.EXE", "c/GAMES/NEW.EXE taken", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.whileNothingRuns && !c.alsoUnwatched && !GetParam()) continue;
        SCOPED_TRACE(c.what);
        const fs::path base = root / std::to_string(++n);  // a tree of its own per case
        const fs::path drive = base / c.drive;
        fs::create_directories(drive);
        c.before(drive);
        platform::MapDrive('C', drive.string());
        platform::SetStartFolder(drive.string());
        const std::string first = Answer(c.dosPath, base);  // the folders are listed and kept now
        c.change(drive);
        if (!c.whileNothingRuns) platform::DropFolderListings();  // as after every program Zarnith runs
        EXPECT_NE(first, c.answer) << "the case changes nothing";
        EXPECT_EQ(Answer(c.dosPath, base), c.answer);
    }
}

INSTANTIATE_TEST_SUITE_P(ChangeNotices, FolderCacheTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Watched" : "Unwatched"; });

}  // namespace
