// Text files, Erase, Rename, IOResult and DiskFree on real temporary folders.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/dos_setup.h"
#include "platform/runtime/dos_errors.h"
#include "test_support.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// Checks the DOS file layer against a real folder tree, comparing the code each operation leaves
// with what then lies on the host disk. The fixture maps C: and D: to folders under a temporary
// root and starts in C:'s root. A test lays out host files with Put, names them through Assign,
// runs the DOS operation and takes its code from IOResult, then looks at the host side directly
// with Get and Exists. Most tests walk a table of cases, and where the cases change files their
// order matters, since they share one tree.
class DosFilesTest : public TempDriveTest {
protected:
    DosFilesTest() {
        fs::create_directories(root / "c" / "sub");
        MapDriveTo('C', "c");
        MapDriveTo('D', "d");
        StartIn("c");
        // A folder without write permission: nothing is made, removed or renamed in it.
        fs::create_directories(root / "c" / "ro");
        // Written before the folder loses its write permission, since the file could not be
        // created afterwards. The temporary stream closes at the end of the statement, so the
        // content is on disk by then.
        std::ofstream(root / "c" / "ro" / "in.old") << "stays";
        // The execute bit stays so that paths through the folder still resolve: opening
        // C:\RO\IN.OLD for reading must succeed.
        fs::permissions(root / "c" / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    }

    // Binary mode keeps CR, LF and Ctrl-Z bytes as given. The folder must exist already, and a
    // file of the same name is overwritten.
    void Put(const std::string& rel, const std::string& content) {
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    std::string Get(const std::string& rel) { return ReadWhole(root / rel); }
    // Replaces the whole permission set, so no write bit is left for anyone.
    void MakeReadOnly(const std::string& rel) {
        fs::permissions(root / rel, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // Looks at the entry itself without following a symbolic link. On a case-sensitive file system
    // the host name must match in case, which is what lets tests tell PROBE.TMP from probe.tmp.
    bool Exists(const std::string& rel) { return fs::exists(fs::symlink_status(root / rel)); }
};

TEST_F(DosFilesTest, TextReadsStopAtEveryKindOfLineEnd) {
    struct Case {
        const char* what;
        std::string content;
        std::size_t max;
        std::string lines;  // three reads, each after a line skip, joined with "|"
    };
    // With "ABCDEF\r\nGH" and a limit of 3, the first read gives ABC, the line skip passes DEF and
    // the CR LF, the next read gives GH and the last one nothing: "ABC|GH|". In the last case 4095
    // x's make the CR byte 4096 and the LF byte 4097; if the pair were taken as two line ends, an
    // empty line would appear before YZ.
    const Case cases[] = {
        {"CR LF", "AB\r\nCD\r\n", 10, "AB|CD|"},
        {"CR alone", "AB\rCD", 10, "AB|CD|"},
        {"LF alone", "AB\nCD\n", 10, "AB|CD|"},
        {"LF then CR is two ends", "A\n\rB", 10, "A||B"},
        {"empty line", "AB\r\n\r\nCD", 10, "AB||CD"},
        {"Ctrl-Z ends the text", "AB\x1a\r\nCD", 10, "AB||"},
        {"line skip passes the rest", "ABCDEF\r\nGH", 3, "ABC|GH|"},
        {"empty file", "", 10, "||"},
        {"CR LF across the read buffer", std::string(4095, 'x') + "\r\nYZ", 255, std::string(255, 'x') + "|YZ|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put("c/text.cnf", c.content);
        TextFile f;
        Assign(f, "TEXT.CNF");
        Reset(f);
        ASSERT_EQ(IOResult(), 0);
        std::string got = ReadChars(f, c.max);
        for (int i = 0; i < 2; ++i) {
            ReadLineEnd(f);
            // Texts with fewer than three lines are read past their end here, which must give an
            // empty string and not a run-time error.
            got += "|" + ReadChars(f, c.max);
        }
        EXPECT_EQ(got, c.lines);
        Close(f);
        EXPECT_EQ(IOResult(), 0);
    }
}

TEST_F(DosFilesTest, ReadingAFileNotOpenForInputIsARunTimeError) {
    struct Case {
        const char* what;
        FileVar::Mode mode;
        int handle;
        int error;
    };
    // The mode and handle are set by hand, without Assign or Reset, to reach each state directly.
    // No descriptor is negative, so with mode Input and handle -7 the host's read itself fails.
    const Case cases[] = {
        {"closed", FileVar::Mode::Closed, -1, 103},
        {"open for output", FileVar::Mode::Output, -1, 104},
        {"host read fails", FileVar::Mode::Input, -7, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextFile f;
        f.mode = c.mode;
        f.handle = c.handle;
        try {
            ReadChars(f, 5);
            // Reached only if ReadChars returns instead of throwing; without it a missing error
            // would pass unnoticed.
            ADD_FAILURE() << "the read went on";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.code, c.error);
            EXPECT_EQ(ExitCode, c.error);
        }
    }
}

TEST_F(DosFilesTest, ResetAndRewriteReportDosCodes) {
    Put("c/sub/Conf.TXT", "x");
    Put("c/locked.txt", "keep");
    MakeReadOnly("c/locked.txt");
    struct Case {
        std::string name;
        bool write;
        int code;
    };
    const Case cases[] = {
        {"C:\\SUB\\CONF.TXT", false, 0},  // any case
        {"sub/conf.txt", false, 0},
        {"C:\\SUB\\NONE.TXT", false, 2},
        {"C:\\NOPE\\CONF.TXT", false, 3},
        {"C:\\SUB", false, 5},       // a directory is no text file
        {"Q:\\CONF.TXT", false, 3},  // no such drive
        {"C:\\SUB", true, 5},
        {"C:\\LOCKED.TXT", true, 5},  // read-only even for root
        {"D:\\CHECK.TMP", true, 0},
        {"C:\\NOPE\\CHECK.TMP", true, 3},
        {"C:\\RO\\CHECK.TMP", true, 5},
        {"C:\\RO\\IN.OLD", false, 0},
        {"/:\\CHECK.TMP", true, 3},  // letters outside A-Z name no drive
        {"[:\\CHECK.TMP", true, 3},
        {"..\\CHECK.TMP", true, 3},  // nothing above a root
        {"C:\\..\\SUB\\CONF.TXT", false, 3},
        {(root / "c" / "sub" / "Conf.TXT").string(), false, 3},  // a built path is a DOS path
        {"/SUB/CONF.TXT", false, 0},                             // ... and "/" a separator in it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile f;
        Assign(f, c.name);
        c.write ? Rewrite(f) : Reset(f);
        EXPECT_EQ(IOResult(), c.code);
        EXPECT_EQ(IOResult(), 0);  // read once, then cleared
        // A failed open must leave the variable Closed, and a successful one must not.
        EXPECT_EQ(f.mode == FileVar::Mode::Closed, c.code != 0);
        if (c.code == 0) Close(f);
    }
    // The refused Rewrite must not have emptied the file before it failed.
    EXPECT_EQ(Get("c/locked.txt"), "keep");
    EXPECT_TRUE(Exists("d/CHECK.TMP"));
    EXPECT_FALSE(Exists("c/ro/CHECK.TMP"));
    // None of the odd drive letters or climbing paths may end up in the host's own root folder.
    EXPECT_FALSE(fs::exists("/CHECK.TMP"));

    // Assigned but never opened, so Close has nothing to close and leaves a code for IOResult
    // instead of throwing.
    TextFile closed;
    Assign(closed, "C:\\SUB\\CONF.TXT");
    Close(closed);
    EXPECT_EQ(IOResult(), run_error::FileNotOpen);
}

TEST_F(DosFilesTest, CheckIOTurnsAPendingCodeIntoARunTimeError) {
    TextFile f;
    Assign(f, "MISSING.CNF");
    Reset(f);
    EXPECT_THROW(CheckIO(), ProgramEnd);
    EXPECT_EQ(ExitCode, dos_error::FileNotFound);
    // The throwing call has also cleared the code, so a second one must return normally.
    CheckIO();  // nothing pending any more
}

TEST_F(DosFilesTest, RenameNeverReplacesAndStaysOnItsDrive) {
    struct Case {
        const char* what;
        std::string from, to;
        int code;
    };
    // "C:\" is 3 characters and each of the eight folders adds 9 with its backslash, 75 in all.
    // "N.TXT" makes 80, one over the limit, so the name is cut to "N.TX".
    const std::string deep = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH\\";
    fs::create_directories(root / "c/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH");
    ASSERT_EQ(deep.size() + 4, 79u);
    // The cases run in order on the same files. Each refused one must leave MOVE.EXE where it was
    // for the next; "into a subfolder" then moves it to C:\SUB\MOVED.EXE, which is the source of
    // the last case.
    const Case cases[] = {
        {"onto an existing file", "C:\\MOVE.EXE", "C:\\OTHER.EXE", 5},
        {"onto an existing file in another case", "C:\\MOVE.EXE", "c:\\other.exe", 5},
        {"across drives", "C:\\MOVE.EXE", "D:\\MOVE.EXE", 17},
        {"missing source", "C:\\GONE.EXE", "C:\\NEW.EXE", 2},
        {"into a missing folder", "C:\\MOVE.EXE", "C:\\NOPE\\MOVE.EXE", 3},
        {"read-only source", "C:\\LOCKED.EXE", "C:\\NEW.EXE", 5},
        {"out of a read-only folder", "C:\\RO\\IN.OLD", "C:\\IN.OLD", 5},
        {"into a read-only folder", "C:\\MOVE.EXE", "C:\\RO\\MOVE.EXE", 5},
        {"above the root", "C:\\MOVE.EXE", "C:\\..\\MOVE.EXE", 3},
        {"to a letter outside A-Z", "C:\\MOVE.EXE", "/:\\MOVE.EXE", 3},
        {"a folder into another folder", "C:\\FOLDER", "C:\\SUB\\FOLDER", 5},
        {"a folder in its own folder", "C:\\FOLDER", "C:\\RENAMED", 0},
        {"into a subfolder", "C:\\MOVE.EXE", "C:\\SUB\\MOVED.EXE", 0},
        {"new name cut to 79", "C:\\SUB\\MOVED.EXE", deep + "N.TXT", 0},
    };
    fs::create_directories(root / "c" / "Folder" / "inner");
    Put("c/move.exe", "mine");
    Put("c/other.exe", "theirs");
    Put("c/locked.exe", "ro");
    MakeReadOnly("c/locked.exe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileVar f;
        Assign(f, c.from);
        Rename(f, c.to);
        EXPECT_EQ(IOResult(), c.code);
    }
    EXPECT_EQ(Get("c/other.exe"), "theirs");
    EXPECT_EQ(Get("c/locked.exe"), "ro");
    EXPECT_FALSE(Exists("c/move.exe"));
    // The refused move across drives must not leave a copy behind either.
    EXPECT_FALSE(Exists("d/MOVE.EXE"));
    EXPECT_EQ(Get("c/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HHHHHHHH/N.TX"), "mine");
    // The folder inside shows that the rename carried the contents along.
    EXPECT_TRUE(fs::is_directory(root / "c" / "RENAMED" / "inner"));
    EXPECT_FALSE(Exists("c/sub/FOLDER"));
}

// DOS keeps its names in capitals: what the DOS layer creates anew gets a capital host
// name, whatever case the caller gave; a file that is there keeps its own.
TEST_F(DosFilesTest, NamesCreatedAnewAreStoredInCapitals) {
    // The mixed-case name and old content show later that Rewrite emptied this very file and made
    // no KEEP.TXT beside it.
    Put("c/sub/Keep.txt", "old");
    TextFile f;
    Assign(f, "c:\\sub\\probe.tmp");
    Rewrite(f);
    ASSERT_EQ(IOResult(), 0);
    Close(f);
    // No backslash follows the drive letter, yet the file is expected in D:'s root.
    Assign(f, "d:check.tmp");
    RewriteNew(f);
    ASSERT_EQ(IOResult(), 0);
    Close(f);
    Assign(f, "C:\\SUB\\KEEP.TXT");
    Rewrite(f);
    ASSERT_EQ(IOResult(), 0);
    Close(f);
    Put("c/sub/Moved.exe", "x");
    Assign(f, "c:\\sub\\moved.exe");
    Rename(f, "c:\\sub\\renamed.exe");
    ASSERT_EQ(IOResult(), 0);
    EXPECT_TRUE(Exists("c/sub/PROBE.TMP"));
    EXPECT_TRUE(Exists("d/CHECK.TMP"));
    EXPECT_TRUE(Exists("c/sub/RENAMED.EXE"));
    EXPECT_EQ(Get("c/sub/Keep.txt"), "");
    EXPECT_FALSE(Exists("c/sub/probe.tmp") || Exists("d/check.tmp") || Exists("c/sub/KEEP.TXT"));
}

// Only the compressor's path is the user's: a host path, long or short, naming a regular
// file. A FIFO, socket or device is refused at once (a FIFO would block the open).
TEST_F(DosFilesTest, PathsTheUserNamesMayBeHostPathsOfRegularFiles) {
    // The folder name alone has 100 characters, more than the 79 a DOS path is cut to in the
    // Rename test, so only a path kept at full length reaches the file.
    const fs::path longFolder = root / std::string(100, 'L');
    fs::create_directories(longFolder);
    Put(std::string(100, 'L') + "/pack", "MZ");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        int named, built;     // the Reset code when the user names it, and when the system built it
        const char* content;  // what an open file reads
    };
    // As a built path, "/dev/null" means \DEV\NULL on the current drive, where no DEV folder
    // exists, hence 3 and not the 5 for a device. The other host paths fail the same way when
    // built.
    const Case cases[] = {
        {(longFolder / "pack").string(), 0, 3, "MZ"},
        {(root / "fifo").string(), 5, 3, ""},
        {"/dev/null", 5, 3, ""},
        {root.string(), 5, 3, ""},
        {(root / "missing").string(), 2, 3, ""},
        {"C:\\RO\\IN.OLD", 0, 0, "stays"},  // a DOS path is a DOS path for both
        {"C:\\..\\RO\\IN.OLD", 3, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (auto origin : {PathOrigin::NamedByUser, PathOrigin::Built}) {
            TextFile f;
            Assign(f, c.path, origin);
            Reset(f);
            EXPECT_EQ(IOResult(), origin == PathOrigin::NamedByUser ? c.named : c.built);
            // Only an open file is read, because ReadChars on a closed one ends in run-time error
            // 103.
            if (f.mode != FileVar::Mode::Closed) {
                EXPECT_EQ(ReadChars(f, 10), c.content);
                Close(f);
            }
        }
    }
}

TEST_F(DosFilesTest, EraseRefusesDirectoriesAndReadOnlyFiles) {
    Put("c/gone.old", "x");
    Put("c/locked.old", "keep");
    MakeReadOnly("c/locked.old");
    struct Case {
        const char* name;
        int code;
    };
    // GONE.OLD comes twice on purpose: the first Erase removes it, so the second finds no file and
    // gives 2.
    const Case cases[] = {
        {"C:\\GONE.OLD", 0}, {"C:\\GONE.OLD", 2},    {"C:\\LOCKED.OLD", 5},
        {"C:\\SUB", 5},      {"C:\\NOPE\\X.OLD", 3}, {"C:\\RO\\IN.OLD", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileVar f;
        Assign(f, c.name);
        Erase(f);
        EXPECT_EQ(IOResult(), c.code);
    }
    EXPECT_EQ(Get("c/locked.old"), "keep");
    EXPECT_TRUE(fs::is_directory(root / "c/sub"));
    EXPECT_EQ(Get("c/ro/in.old"), "stays");
}

TEST_F(DosFilesTest, DiskFreeOfMappedUnmappedAndCurrentDrive) {
    // Taken from D:'s folder but also used for drive 0, the current drive C:. That works because
    // both folders lie under the same root and share one file system.
    const auto available = static_cast<std::int64_t>(fs::space(root / "d").available);
    const std::int64_t slack = 256 << 20;  // other programs write meanwhile
    // Drives count from 1 for A:, so 3 is C:, 4 is D: and 26 is Z:, while 0 stands for the current
    // drive.
    EXPECT_NEAR(static_cast<double>(DiskFree(4)), static_cast<double>(available), slack);
    EXPECT_NEAR(static_cast<double>(DiskFree(0)), static_cast<double>(available), slack);
    EXPECT_GT(DiskFree(3), 0);
    EXPECT_EQ(DiskFree(5), -1);   // E: is not mapped
    EXPECT_EQ(DiskFree(27), -1);  // past Z:
    // The number that gave a size above must now give -1, so the mapping has to be looked up anew
    // on each call.
    platform::UnmapDrive('D');
    EXPECT_EQ(DiskFree(4), -1);
}

}  // namespace
