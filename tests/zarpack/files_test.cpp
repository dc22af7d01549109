/*
 * Packs, tests and unpacks real files in a scratch folder, and checks both the reported outcome
 * and what is left on disk. The fixture builds one MZ program in memory; a test writes it, or a
 * variant of it, below games and calls PackFile with its path, a name and a work folder. TestFiles
 * and UnpackFile then work on the packed copy, the former against the backup that PackFile left.
 * The refusal tests compare a Snapshot from before the call with one from after it, so their files
 * have to be in place before the first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "exe_fixture.h"
#include "tools/zarpack/files.h"
#include "tools/zarpack/mz.h"

namespace {

namespace fs = std::filesystem;
using zarpack_test::Bytes;

// A file that cannot be opened reads as empty, so a missing one fails the comparison with its
// expected content.
Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, which tests that write one path twice rely on. The stream
// closes on return, so the next reader sees all bytes. The parent folder must exist already.
void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Every file below a folder with its content, to see that nothing changed.
std::map<std::string, Bytes> Snapshot(const fs::path& root) {
    std::map<std::string, Bytes> all;
    // Paths relative to the root are the keys, so names can be checked without the random part of
    // the folder. Only regular files get an entry.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) all[fs::relative(e.path(), root).string()] = ReadFile(e.path());
    return all;
}

// GoogleTest makes a new fixture for each test, so no test sees the files of another.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zarpack-files.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "games");
        fs::create_directories(root_ / "work");
        zarpack_test::ExeLayout layout;
        layout.image = zarpack_test::ProgramLike(20000, 8);
        // Both lie inside the 20000-byte image: 0100:0007 is byte 1000h + 7 = 4103.
        layout.relocations = {{0, 3}, {0x100, 7}};
        exe_ = zarpack_test::MakeExe(layout);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    Bytes exe_;
};

TEST_F(FilesTest, PackedCopyGoesToTheWorkFolderAndTheOriginalBecomesOld) {
    // The name on disk is in lower case but the name passed is in upper case; the backup and the
    // packed copy must both follow the name passed.
    WriteFile(root_ / "games" / "doom.exe", exe_);
    const zarpack::Outcome o = zarpack::PackFile(root_ / "games" / "doom.exe", "DOOM.EXE", root_ / "work");
    ASSERT_EQ(o.status, 0) << o.line;
    EXPECT_NE(o.line.find("DOOM.EXE packed"), std::string::npos);
    EXPECT_EQ(ReadFile(root_ / "games" / "DOOM.old"), exe_);
    EXPECT_FALSE(fs::exists(root_ / "games" / "doom.exe"));
    const auto work = Snapshot(root_ / "work");
    // Has to hold before begin() is dereferenced below.
    ASSERT_EQ(work.size(), 1u);  // no temporary file left
    ASSERT_EQ(work.begin()->first, "DOOM.EXE");
    const auto back = zarpack::Unpack(work.begin()->second);
    ASSERT_TRUE(back.program.has_value()) << back.why;
    EXPECT_EQ(zarpack::Compare(*zarpack::ReadProgram(exe_).program, *back.program), "");
    EXPECT_EQ(zarpack::TestFiles(root_ / "work" / "DOOM.EXE", root_ / "games" / "DOOM.old").status, 0);
}

TEST_F(FilesTest, WorkFolderMayBeTheProgramsOwn) {
    WriteFile(root_ / "games" / "DOOM.EXE", exe_);
    const zarpack::Outcome o = zarpack::PackFile(root_ / "games" / "DOOM.EXE", "DOOM.EXE", root_ / "games");
    ASSERT_EQ(o.status, 0) << o.line;
    const auto games = Snapshot(root_ / "games");
    // Just the backup and the packed copy, which has taken over the original's name.
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games.at("DOOM.old"), exe_);
    EXPECT_EQ(zarpack::ReadProgram(games.at("DOOM.EXE")).why, "already packed by zarpack");
}

TEST_F(FilesTest, RefusalsLeaveEveryFileAsItWas) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> files;  // relative to the root
        const char* why;
    } cases[] = {
        {"backup already there, in another case", {{"games/doom.OLD", {1, 2, 3}}}, "doom.OLD already exists"},
        {"name taken in the work folder", {{"work/Doom.Exe", {4, 5}}}, "Doom.Exe is in the way"},
        {"not a program", {{"games/DOOM.EXE", {'t', 'e', 'x', 't'}}}, "not an MZ executable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "games");
        fs::remove_all(root_ / "work");
        fs::create_directories(root_ / "games");
        fs::create_directories(root_ / "work");
        WriteFile(root_ / "games" / "DOOM.EXE", exe_);
        // Comes after the valid program is written, so that the last case can overwrite DOOM.EXE
        // with text.
        for (const auto& [path, content] : c.files) WriteFile(root_ / path, content);
        const auto before = Snapshot(root_);
        const zarpack::Outcome o = zarpack::PackFile(root_ / "games" / "DOOM.EXE", "DOOM.EXE", root_ / "work");
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.line.find(c.why), std::string::npos) << o.line;
        // The reason has to fit on one line of output.
        EXPECT_EQ(o.line.find('\n'), std::string::npos);
        EXPECT_EQ(Snapshot(root_), before);
    }
}

TEST_F(FilesTest, MissingWorkFolderChangesNothing) {
    WriteFile(root_ / "games" / "DOOM.EXE", exe_);
    const auto before = Snapshot(root_);
    // The folder is never created, so the write fails; the equal snapshots then show that the
    // original was not left renamed to its backup name.
    const zarpack::Outcome o = zarpack::PackFile(root_ / "games" / "DOOM.EXE", "DOOM.EXE", root_ / "gone");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.line.find("cannot write"), std::string::npos) << o.line;
    EXPECT_EQ(Snapshot(root_), before);
}

// An overlay is not held in memory but copied from the file: it must come out whole
// behind the packed image, be compared by --test and come back with -d.
TEST_F(FilesTest, OverlaysAreCopiedWholeComparedAndGivenBack) {
    Bytes withOverlay = exe_;
    const Bytes overlay = zarpack_test::Noise(2 * 1024 * 1024 + 4099, 21);  // over two copy pieces
    withOverlay.insert(withOverlay.end(), overlay.begin(), overlay.end());
    WriteFile(root_ / "games" / "DOOM.EXE", withOverlay);
    ASSERT_EQ(zarpack::PackFile(root_ / "games" / "DOOM.EXE", "DOOM.EXE", root_ / "work").status, 0);
    const Bytes packed = ReadFile(root_ / "work" / "DOOM.EXE");
    // Keeps packed.end() minus the overlay's length inside the vector in the next check.
    ASSERT_GT(packed.size(), overlay.size());
    EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), packed.end() - static_cast<std::ptrdiff_t>(overlay.size())));
    EXPECT_EQ(zarpack::TestFiles(root_ / "work" / "DOOM.EXE", root_ / "games" / "DOOM.old").status, 0);

    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } damaged[] = {
        {"last byte changed",
         [&] {
             Bytes b = packed;
             // Changing the very last byte makes the comparison read through to the end of the
             // overlay, past all full pieces.
             b.back() ^= 1;
             return b;
         }(),
         "overlays differ"},
        {"one byte short", Bytes(packed.begin(), packed.end() - 1), "overlays differ in length"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        // The same path serves both cases, the second file one byte shorter; WriteFile truncates,
        // so no old byte stays behind.
        WriteFile(root_ / "bad.exe", d.file);
        const zarpack::Outcome o = zarpack::TestFiles(root_ / "bad.exe", root_ / "games" / "DOOM.old");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.line.find(d.why), std::string::npos) << o.line;
    }

    fs::create_directories(root_ / "undo");
    ASSERT_EQ(zarpack::UnpackFile(root_ / "work" / "DOOM.EXE", "DOOM.EXE", root_ / "undo").status, 0);
    // The whole file is compared: header, image and overlay, 20512 + 2101251 bytes.
    EXPECT_EQ(ReadFile(root_ / "undo" / "DOOM.EXE"), withOverlay);
}

// What the header says is enough to refuse some files, whatever follows it.
TEST_F(FilesTest, RefusedByWhatTheHeaderSays) {
    Bytes newStyle = exe_;  // a new-style header behind the load image
    // The offset is 20512 + 16 = 20528, which fits in the low word; the high word at 3Eh is
    // already zero.
    zarpack_test::Put16(newStyle, 0x3C, static_cast<std::uint32_t>(newStyle.size() + 16));
    newStyle.resize(newStyle.size() + 16, 0);
    newStyle.insert(newStyle.end(), {'N', 'E', 5, 1});
    newStyle.resize(newStyle.size() + 300, 0);
    Bytes huge = exe_;  // a load image larger than any DOS can give, in a file of 80 KB
    // With 32 bytes in the last page, 600h pages mean 1535 * 512 + 32 = 785952 bytes, more than
    // 640 KB even without the 512-byte header.
    zarpack_test::Put16(huge, 4, 0x600);
    huge.resize(80000, 0x90);
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
        {"new-style header past the image", newStyle, "a new-style (NE) executable"},
        {"image larger than conventional memory", huge, "image too large for conventional memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(root_ / "games" / "DOOM.EXE", c.file);
        const auto before = Snapshot(root_);
        const zarpack::Outcome o = zarpack::PackFile(root_ / "games" / "DOOM.EXE", "DOOM.EXE", root_ / "work");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.line.find(c.why), std::string::npos) << o.line;
        EXPECT_EQ(Snapshot(root_), before);
    }
}

}  // namespace
