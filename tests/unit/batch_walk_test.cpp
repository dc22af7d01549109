// The directory walk on real folder trees: the order in which the compressor is given
// the files, what is not walked, the 200-name level, and directories that cannot be
// listed. Options off and delay "NO ", so no follow-up screen comes between files.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "batch/report.h"
#include "batch_tree.h"

namespace batchtest {
namespace {

struct WalkCase {
    const char* name;
    std::vector<std::string> files;     // below drive C
    std::vector<std::string> expected;  // argument texts, in order
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkOrder : public BatchTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkOrder, GivesTheCompressorEveryProgramDepthFirstRootFilesFirst) {
    for (const auto& f : GetParam().files) File(f);
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(State.StopRequested, 0);
    EXPECT_EQ(Log(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, WalkOrder,
    ::testing::Values(
        WalkCase{"SeveralLevels",
                 {"B.EXE", "A.EXE", "NOTES.TXT", "GAMES/G.EXE", "GAMES/DOOM/DOOM.EXE", "GAMES/DOOM/DATA/MAP.DAT",
                  "GAMES/QUAKE/Q.EXE", "TOOLS/T.EXE", "TOOLS/T.COM", "UTIL/EMPTY/README", "UTIL/X/X.EXE", "ZED/Z.EXE"},
                 {"C:\\A.EXE", "C:\\B.EXE", "C:\\GAMES\\G.EXE", "C:\\GAMES\\DOOM\\DOOM.EXE", "C:\\GAMES\\QUAKE\\Q.EXE",
                  "C:\\TOOLS\\T.EXE", "C:\\UTIL\\X\\X.EXE", "C:\\ZED\\Z.EXE"}},
        // Below depth 7 nothing is visited; the walk climbs back and goes on.
        WalkCase{"DepthSevenIsTheLast",
                 {"A/B/C/D/E/F/G/SEVEN.EXE", "A/B/C/D/E/F/G/H/EIGHT.EXE", "A/B/C/D/E/F/G/H/I/NINE.EXE", "A/B/Z/Z.EXE",
                  "B2/LAST.EXE"},
                 {"C:\\A\\B\\C\\D\\E\\F\\G\\SEVEN.EXE", "C:\\A\\B\\Z\\Z.EXE", "C:\\B2\\LAST.EXE"}},
        // Names with an extension are not listed; names DOS cannot hold are not reachable.
        WalkCase{"OnlyPlainDosFolderNames",
                 {"GAMES.OLD/A.EXE", "LONGFOLDERNAME/B.EXE", "OK/C.EXE", "OK/X.Y/D.EXE", "TOOLONGNAME/E.EXE"},
                 {"C:\\OK\\C.EXE"}},
        WalkCase{"RootWithoutSubdirectories", {"ONLY.EXE", "README.TXT"}, {"C:\\ONLY.EXE"}},
        WalkCase{"RootWithExactlyTwoSubdirectories",
                 {"ONE/1.EXE", "TWO/2.EXE", "TWO/SUB/3.EXE"},
                 {"C:\\ONE\\1.EXE", "C:\\TWO\\2.EXE", "C:\\TWO\\SUB\\3.EXE"}},
        WalkCase{"RootWithOneSubdirectory", {"R.EXE", "ONE/1.EXE"}, {"C:\\R.EXE", "C:\\ONE\\1.EXE"}},
        WalkCase{"NoProgramsAtAll", {"DOCS/A.TXT", "DOCS/MORE/B.TXT"}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BatchTest, NeitherLinksNorFoldersNamedLikeAFileInTheCurrentDirectoryAreWalked) {
    File("GAMES/G.EXE");
    FileIn(root, "outside/O.EXE");
    fs::create_directory_symlink(root / "outside", driveC / "OUT");    // leads out of the drive
    fs::create_directory_symlink(driveC / "GAMES", driveC / "AGAIN");  // and one within it
    File("TOOLS/T.EXE");
    FileIn(start, "TOOLS");  // the bare name is tried in the current directory first
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"C:\\GAMES\\G.EXE"}));
}

// Folders named NNN with a prefix, numbered from 1: D001, D002 ...
std::string Numbered(const char* prefix, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", prefix, n);
    return name;
}

TEST_F(BatchTest, ExactlyTwoHundredNamesEndTheRunAfterThatDirectorysFiles) {
    struct Case {
        const char* where;  // folder whose listing keeps 200 names ("" = the root)
        int folders;        // real subfolders that give those 200
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", 200, {"C:\\ROOT.EXE"}},
        {"SUB/", 198, {"C:\\ROOT.EXE", "C:\\SUB\\SUB.EXE"}},  // "." and ".." are two of them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        fs::remove_all(driveC);
        fs::create_directories(start);
        fs::remove(logFile);
        State.Record = {};  // a new ROOT.EXE may get the inode of the last round's packed one
        File("ROOT.EXE");
        if (*c.where) File(std::string(c.where) + "SUB.EXE");
        for (int i = 1; i <= c.folders; ++i) Folder(c.where + Numbered("D", i));
        File(std::string(c.where) + "D001/INSIDE.EXE");
        if (*c.where) File("ZZZ/AFTER.EXE");  // a later sibling of SUB, never reached

        EXPECT_EQ(RunBatch(), 0);
        EXPECT_EQ(State.EntryCount, 200);
        EXPECT_EQ(Log(), c.expected);
    }
}

TEST_F(BatchTest, MoreThanTwoHundredNamesWalkTheFirstTwoHundred) {
    // Root: 201 folders, of which D001..D200 are kept. Below it, LEVEL holds 199 folders:
    // with "." and ".." that is 201 names, so L001..L198 are kept.
    for (int i = 1; i <= 201; ++i) Folder(Numbered("D", i));
    File("D001/FIRST.EXE");
    File("D200/LAST.EXE");
    File("D201/DROPPED.EXE");
    for (int i = 1; i <= 199; ++i) Folder("D002/LEVEL/" + Numbered("L", i));
    File("D002/LEVEL/L198/KEPT.EXE");
    File("D002/LEVEL/L199/DROPPED.EXE");

    std::vector<int> counts;
    betweenPasses = [&](int pass) {
        if (pass == 0) counts = {State.EntryCount, State.SubdirCount[0]};
    };
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(counts, (std::vector<int>{201, 200}));  // more than 200 reads as 201
    EXPECT_EQ(Log(), (std::vector<std::string>{"C:\\D001\\FIRST.EXE", "C:\\D002\\LEVEL\\L198\\KEPT.EXE",
                                               "C:\\D200\\LAST.EXE"}));
}

TEST_F(BatchTest, AFullListingAtDepthSevenNeitherEndsTheRunNorSpillsOver) {
    const std::string deepest = "A/B/C/D/E/F/G/";
    File(deepest + "SEVEN.EXE");
    for (int i = 1; i <= 203; ++i) Folder(deepest + Numbered("D", i));
    File(deepest + "D001/EIGHT.EXE");
    File("A/Z/Z.EXE");
    File("B2/LAST.EXE");
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"C:\\A\\B\\C\\D\\E\\F\\G\\SEVEN.EXE", "C:\\A\\Z\\Z.EXE", "C:\\B2\\LAST.EXE"}));
}

TEST_F(BatchTest, AFolderThatVanishesIsPassedOverWithoutUsingOtherListings) {
    // A's listing leaves SUB in level 1; B's empty listing must not send the walk there.
    File("A/A.EXE");
    File("A/SUB/S.EXE");
    File("B/B.EXE");
    File("B/INNER/I.EXE");
    File("C/C.EXE");
    File("C/DEEP/D.EXE");
    std::vector<std::string> passEnds;  // the directory each pass ended in
    betweenPasses = [&](int pass) {
        if (pass == 0) fs::remove_all(driveC / "B");
        passEnds.push_back(State.CurrentDir.str());
    };
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"C:\\A\\A.EXE", "C:\\A\\SUB\\S.EXE", "C:\\C\\C.EXE", "C:\\C\\DEEP\\D.EXE"}));
    // B counts as a directory without subdirectories: the pass that meets it goes on.
    EXPECT_EQ(passEnds, (std::vector<std::string>{"", "A\\", "C\\"}));
}

TEST_F(BatchTest, AFolderThatVanishesLastEndsTheWalk) {
    File("A/SUB/S.EXE");
    File("LAST/L.EXE");
    betweenPasses = [&](int pass) {
        if (pass == 0) fs::remove_all(driveC / "LAST");
    };
    EXPECT_EQ(RunBatch(), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"C:\\A\\SUB\\S.EXE"}));
}

// A drive typed after "..." is taken as typed: whatever it is, the summary says why a
// drive with no folder behind it walked nothing.
TEST_F(BatchTest, TheSummaryNamesATypedDriveWithoutAFolderWhateverWasTyped) {
    File("A.EXE");
    struct Case {
        char typed;
        const char* line;  // "" for none
    };
    const Case cases[] = {
        {'Q', "zarnith: drive Q: is not mapped to a folder, nothing walked there"},
        {'q', "zarnith: drive Q: is not mapped to a folder, nothing walked there"},
        {'5', "zarnith: the drive typed, '5', is no letter A to Z, nothing walked there"},
        {'\x1b', "zarnith: the drive typed, key 27, is no letter A to Z, nothing walked there"},
        {'C', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed ") + c.typed);
        ResetProgram();
        State.DriveLetter = c.typed;
        State.CompressorCommand = FAKE_LZEXE;
        State.ModeSetting = "quick";
        State.DelaySetting = "NO ";
        State.DeleteOldMark = State.DeleteAskMark = State.DeleteAutoMark = " ";
        State.ExecuteMark = State.ExecuteAskMark = State.ExecuteAutoMark = " ";
        EXPECT_EQ(RunBatch(), 0);
        const std::string summary = BatchSummary();
        if (*c.line == '\0') {
            EXPECT_EQ(summary.find("nothing walked"), std::string::npos) << summary;
        } else {
            EXPECT_NE(summary.find(c.line), std::string::npos) << summary;
        }
    }
}

}  // namespace
}  // namespace batchtest
