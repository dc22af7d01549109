// What the file stage does where a compressor, the disk or another program would
// otherwise misplace or destroy a program: a move back that fails, case twins, the
// compressor's leftovers beside the user's own new files, new-style executables and a
// folder swapped for a link while the batch runs. Each case checks where every file of
// the tree is afterwards, with what content, and the summary's line about it.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <cerrno>

#include "batch/report.h"
#include "batch_tree.h"
#include "platform/dos/host_files.h"

namespace batchtest {
namespace {

namespace files = platform::files;

// What a file holds after the batch.
enum class Holds {
    Before,    // the content `of` had before the batch (its own when `of` is empty)
    PackedOf,  // the packed form of that content
    Text,      // exactly `of`
    Nothing,   // no file at the path
};
struct Place {
    const char* path;  // below the test's root
    Holds holds;
    const char* of = "";
};

class MendsTest;
struct Mend {
    const char* name;
    std::function<void(MendsTest&)> arrange;
    std::vector<Place> after;             // every other file stays exactly as it was
    std::vector<std::string> summary;     // lines the summary holds; {start} is the start folder
    std::vector<std::string> neverGiven;  // argument texts the compressor must not see
};

void PrintTo(const Mend& m, std::ostream* os) { *os << m.name; }

using Files = std::map<std::string, std::string>;  // below root: content

// A DOS stub whose double word at 3Ch points at a new-style header of the given kind.
std::string NewStyle(const std::string& text, const std::string& signature) {
    std::string file = DosProgram(text);
    file.resize(0x80, '\0');
    file[0x3C] = static_cast<char>(0x80);
    return file + signature + std::string(60, 'x');
}

class MendsTest : public BatchTest, public ::testing::WithParamInterface<Mend> {
public:
    // What a case arranges with.
    using BatchTest::driveC;
    using BatchTest::File;
    using BatchTest::FileIn;
    using BatchTest::Mode;
    using TempDriveTest::MapDriveTo;
    using TempDriveTest::root;

    ~MendsTest() override {
        files::InjectFault(nullptr);
        unsetenv("FAKE_LZEXE_MEANWHILE");
        unsetenv("FAKE_LZEXE_SWAP_TO");
    }

    fs::path Write(const std::string& relative, const std::string& content) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    Files Snapshot() const {
        Files all;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && !entry.is_symlink() && entry.path() != logFile)
                all[fs::relative(entry.path(), root).string()] = ReadWhole(entry.path());
        return all;
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

TEST_P(MendsTest, EveryFileEndsWhereItBelongsAndTheSummarySaysWhy) {
    const Mend& mend = GetParam();
    File("GAMES/DOOM.EXE");  // an ordinary program beside every case
    DeleteAutomatically();   // nothing may be lost even when backups go
    mend.arrange(*this);
    const Files before = Snapshot();

    EXPECT_EQ(RunBatch(), 0);
    files::InjectFault(nullptr);

    Files after = Snapshot();
    Files expected = before;
    for (const Place& place : mend.after) {
        const std::string of = *place.of ? place.of : place.path;
        switch (place.holds) {
            case Holds::Before: expected[place.path] = before.at(of); break;
            case Holds::PackedOf: expected[place.path] = before.at(of) + kPackedMarker; break;
            case Holds::Text: expected[place.path] = of; break;
            case Holds::Nothing: expected.erase(place.path); break;
        }
    }
    // Where every file is and what it holds, all at once so that a failure shows both.
    EXPECT_EQ(after, expected);

    const std::vector<std::string> summary = Lines(BatchSummary());
    for (std::string line : mend.summary) {
        if (const auto at = line.find("{start}"); at != std::string::npos) line.replace(at, 7, start.string());
        EXPECT_NE(std::find(summary.begin(), summary.end(), line), summary.end()) << line << "\nin:\n"
                                                                                  << BatchSummary();
    }
    const std::vector<std::string> given = Log();
    for (const std::string& text : mend.neverGiven)
        EXPECT_EQ(std::find(given.begin(), given.end(), text), given.end()) << text;
}

// DOOM.EXE and WIN\OLD.EXE, the two programs packed beside the new-style ones.
const std::size_t kTwoPrograms = DosProgram("GAMES/DOOM.EXE").size() + NewStyle("WIN/OLD.EXE", "PEx").size();

const Mend kMends[] = {
    {"NewStyleExecutables",
     [](MendsTest& t) {
         t.Write("c/WIN/APP.EXE", NewStyle("WIN/APP.EXE", "NE"));
         t.Write("c/WIN/APP32.EXE", NewStyle("WIN/APP32.EXE", std::string("PE\0\0", 4)));
         t.Write("c/WIN/EXT.EXE", NewStyle("WIN/EXT.EXE", "LE"));
         // "PE" without its two zero bytes is no PE header: an old-style program.
         t.Write("c/WIN/OLD.EXE", NewStyle("WIN/OLD.EXE", "PEx"));
     },
     {{"c/GAMES/DOOM.EXE", Holds::PackedOf}, {"c/WIN/OLD.EXE", Holds::PackedOf}, {"c/WIN/OLD.old", Holds::Nothing}},
     {"zarnith: 2 programs packed, " + std::to_string(kTwoPrograms) + " bytes before, " +
          std::to_string(kTwoPrograms + 2 * std::string(kPackedMarker).size()) + " after:",
      "zarnith: skipped, a new-style (NE/PE/LE/LX) executable (3):", "  C:\\WIN\\APP.EXE", "  C:\\WIN\\APP32.EXE",
      "  C:\\WIN\\EXT.EXE"},
     {"C:\\WIN\\APP.EXE", "C:\\WIN\\APP32.EXE", "C:\\WIN\\EXT.EXE"}},

    {"DiskFullOnTheCopyBack",
     [](MendsTest& t) {
         // Started on another file system: the move back is a copy, which the full disk
         // stops; the rename of the backup in its own folder needs no space.
         t.MapDriveTo('D', "d");
         platform::SetStartFolder((t.root / "d").string());
         auto renames = std::make_shared<int>(0);
         files::InjectFault([renames](files::Step step, const std::string&) {
             if (step == files::Step::Rename) return (*renames)++ == 0 ? EXDEV : 0;
             return step == files::Step::Write ? ENOSPC : 0;
         });
     },
     {{"c/GAMES/DOOM.EXE", Holds::Before}},
     {"zarnith: 0 programs packed",
      "zarnith: disk full (1):", "  C:\\GAMES\\DOOM.EXE: moving it back failed; not packed, original in place"},
     {}},

    {"CaseTwins",
     [](MendsTest& t) {
         t.File("TWIN/A.EXE");
         t.File("TWIN/a.exe");
         t.File("TWIN/B.EXE");
         // A link beside a program answers to its name as well.
         t.File("TWIN/C.EXE");
         fs::create_symlink(t.FileIn(t.root, "OUTSIDE/C.BIN"), t.driveC / "TWIN/c.exe");
     },
     {{"c/GAMES/DOOM.EXE", Holds::PackedOf}, {"c/TWIN/B.EXE", Holds::PackedOf}},
     {"zarnith: skipped, one DOS name for several host files (case twins) (2):", "  C:\\TWIN\\A.EXE",
      "  C:\\TWIN\\C.EXE"},
     {"C:\\TWIN\\A.EXE", "C:\\TWIN\\C.EXE"}},

    {"CompressorTemporaryBesideTheUsersNewFile",
     [](MendsTest&) {
         MendsTest::Mode("tmp-and-fail");
         setenv("FAKE_LZEXE_MEANWHILE", "NOTES.TXT", 1);
     },
     {{"c/START.DIR/NOTES.TXT", Holds::Text, "the user's own file\n"}},
     {"zarnith: refused by the compressor (1):", "  C:\\GAMES\\DOOM.EXE: exit code 1",
      "zarnith: new in the current folder after a failed compression, left alone (1):", "  {start}/NOTES.TXT"},
     {}},

    {"TheUsersOwnTemporaryStays",
     [](MendsTest& t) {
         t.Write("c/START.DIR/LZEXE.TMP", "the user's own LZEXE.TMP\n");
         MendsTest::Mode("tmp-and-fail");
     },
     {},
     {"zarnith: refused by the compressor (1):", "  C:\\GAMES\\DOOM.EXE: exit code 1"},
     {}},

    {"AHalfResultGoesTheOriginalStays",
     [](MendsTest&) { MendsTest::Mode("half-result"); },
     {{"c/GAMES/DOOM.EXE", Holds::Before}},
     {"zarnith: failed compressions (1):", "  C:\\GAMES\\DOOM.EXE: exit code 1; original in place"},
     {}},

    {"AResultNameHoldingTheOriginalStays",
     [](MendsTest&) { MendsTest::Mode("move-and-fail"); },
     // The compressor moved the original out of its folder: the one it moved is never
     // removed, and the program's place gets the kept copy.
     {{"c/GAMES/DOOM.EXE", Holds::Before}, {"c/START.DIR/DOOM.EXE", Holds::Before, "c/GAMES/DOOM.EXE"}},
     {"zarnith: failed compressions (1):", "  C:\\GAMES\\DOOM.EXE: exit code 1; original put back from Zarnith's copy",
      "zarnith: new in the current folder after a failed compression, left alone (1):", "  {start}/DOOM.EXE"},
     {}},

    {"ACompressorThatDeletesTheProgram",
     [](MendsTest&) { MendsTest::Mode("delete"); },
     {{"c/GAMES/DOOM.EXE", Holds::Before}},
     {"zarnith: failed compressions (1):", "  C:\\GAMES\\DOOM.EXE: no result; original put back from Zarnith's copy"},
     {}},

    {"ACompressorThatWritesOverTheProgram",
     [](MendsTest&) { MendsTest::Mode("in-place"); },
     // Its name is not freed for the original (nothing is replaced): the original goes
     // beside it as its backup, and the run is no refusal.
     {{"c/GAMES/DOOM.EXE", Holds::Text, "scrambled"}, {"c/GAMES/DOOM.OLD", Holds::Before, "c/GAMES/DOOM.EXE"}},
     {"zarnith: failed compressions (1):",
      "  C:\\GAMES\\DOOM.EXE: no result; the program itself was changed; original put back as C:\\GAMES\\DOOM.OLD"},
     {}},

    {"AFolderSwappedForALinkMidBatch",
     [](MendsTest& t) {
         t.File("UTIL/ONE.EXE");
         t.File("UTIL/TOOL.EXE");
         t.FileIn(t.root, "OUTSIDE/TOOL.EXE");
         MendsTest::Mode("swap-folder");
         setenv("FAKE_LZEXE_ONLY", "ONE.EXE", 1);
         setenv("FAKE_LZEXE_SWAP_TO", (t.root / "OUTSIDE").c_str(), 1);
     },
     {{"c/GAMES/DOOM.EXE", Holds::PackedOf},
      // ONE's folder went away under its name: its packed copy waits in the current
      // folder, its original is the backup in the moved folder.
      {"c/UTIL/ONE.EXE", Holds::Nothing},
      {"c/UTIL/TOOL.EXE", Holds::Nothing},
      {"c/UTIL~/ONE.old", Holds::Before, "c/UTIL/ONE.EXE"},
      {"c/UTIL~/TOOL.EXE", Holds::Before, "c/UTIL/TOOL.EXE"},
      {"c/START.DIR/ONE.EXE", Holds::PackedOf, "c/UTIL/ONE.EXE"}},
     {"zarnith: skipped, the folder changed after it was listed (1):", "  C:\\UTIL\\TOOL.EXE",
      "zarnith: not moved back (1):",
      "  C:\\UTIL\\ONE.EXE: moving it back failed: the packed copy stays in the current folder, the original as "
      "C:\\UTIL\\ONE.old"},
     {"C:\\UTIL\\TOOL.EXE"}},
};

INSTANTIATE_TEST_SUITE_P(Mends, MendsTest, ::testing::ValuesIn(kMends),
                         [](const ::testing::TestParamInfo<Mend>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace batchtest
