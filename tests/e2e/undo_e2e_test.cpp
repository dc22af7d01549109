// `zarnith --undo` after a real batch: zarpack packs programs of the shared corpus with
// Delete off and with Delete Automatically, and the undo gives back every original byte
// for byte; a second undo of the run changes nothing; a program changed after the run is
// left as it is and named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_lzexe_marker.h"
#include "platform/dos/state_folder.h"
#include "pty_harness.h"
#include "start_folder.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kPrograms = {"ATTRIB.EXE", "DBOF.EXE", "EXE2BIN.EXE", "EXEMOD.EXE", "CONVERT.EXE"};

class UndoE2e : public ::testing::Test {
protected:
    UndoE2e() : base(FreshTestFolder("e2e-undo")), drive(base / "c") {}
    ~UndoE2e() override { RemoveTestFolder(base); }

    void SetUp() override {
        const fs::path corpus = fs::path(ZARNITH_CORPUS) / "msdos4";
        if (!fs::exists(corpus)) {
            if (const char* need = std::getenv("ZARNITH_REQUIRE_CORPUS"); need != nullptr && std::string(need) == "1")
                FAIL() << "no corpus at " << corpus;
            GTEST_SKIP() << "no corpus at " << corpus;
        }
        fs::create_directories(drive / "TOOLS");
        for (const auto& name : kPrograms) {
            // In the root and in a folder: the move back and the undo in both.
            const fs::path place = (name == "ATTRIB.EXE" ? drive : drive / "TOOLS") / name;
            fs::copy_file(corpus / name, place);
            // The corpus is read-only; a user's programs are not (DOS keeps read-only backups).
            fs::permissions(place, fs::perms::owner_write, fs::perm_options::add);
            originals[place] = ReadWhole(place);
        }
        e2e::WriteSettings(drive, {.compressor = ZARPACK});
    }

    // START WORKING, with Delete .old Files on Automatically or off, to the end of the walk.
    void RunBatch(bool deleteAutomatically) {
        e2e::PtyProgram app({.cwd = drive.string()});
        ASSERT_TRUE(app.WaitForText(54, 23, "START WORKING"));
        ASSERT_TRUE(app.WaitForQuiet());
        if (deleteAutomatically) {
            app.Click(6, 15);
            ASSERT_TRUE(app.WaitForText(6, 15, "X"));
            ASSERT_TRUE(app.WaitForQuiet());
            app.Click(6, 18);
            ASSERT_TRUE(app.WaitForText(6, 18, "*"));
            ASSERT_TRUE(app.WaitForQuiet());
        }
        app.Click(54, 23);
        const auto status = app.WaitForExit(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
        for (const auto& [place, content] : originals) {
            SCOPED_TRACE(place.string());
            EXPECT_NE(ReadWhole(place), content) << "not packed";
            EXPECT_EQ(fs::exists(fs::path(place).replace_extension(".old")), !deleteAutomatically);
        }
    }

    static e2e::PlainRun Undo(const std::vector<std::string>& args = {}) {
        std::vector<std::string> all = {"--undo"};
        all.insert(all.end(), args.begin(), args.end());
        return e2e::RunWithoutTerminal(e2e::kZarnithBinary, all);
    }

    // Every original at its place byte for byte, and no backup beside it.
    void ExpectOriginals() const {
        for (const auto& [place, content] : originals) {
            SCOPED_TRACE(place.string());
            EXPECT_EQ(ReadWhole(place), content);
            EXPECT_FALSE(fs::exists(fs::path(place).replace_extension(".old")));
        }
    }

    static std::string LogOf(const std::string& out) {
        const std::string start = "zarnith: undoing ";
        const auto at = out.find(start);
        return at == std::string::npos ? "" : out.substr(at + start.size(), out.find('\n', at) - at - start.size());
    }

    const fs::path base, drive;
    std::map<fs::path, std::string> originals;
};

TEST_F(UndoE2e, GivesBackEveryOriginalByteForByteWithTheBackupOrFromZarpack) {
    struct Case {
        bool deleteAutomatically;
        const char* how;  // the line of each program
    };
    for (const Case c : {Case{false, "undone, ATTRIB.old put back"}, Case{true, "undone, expanded by zarpack"}}) {
        SCOPED_TRACE(c.how);
        RunBatch(c.deleteAutomatically);
        if (HasFatalFailure()) return;

        const e2e::PlainRun undo = Undo();
        EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
        EXPECT_NE(undo.out.find("zarnith: C:\\ATTRIB.EXE: " + std::string(c.how)), std::string::npos) << undo.out;
        for (const auto& name : kPrograms)
            if (name != "ATTRIB.EXE") {
                EXPECT_NE(undo.out.find("zarnith: C:\\TOOLS\\" + name + ": undone"), std::string::npos) << undo.out;
            }
        ExpectOriginals();
        EXPECT_NE(undo.out.find("zarnith: log: " + e2e::StateHome() + "/zarnith/logs/"), std::string::npos);

        // The same run again: nothing to do, nothing changed.
        const std::string log = LogOf(undo.out);
        ASSERT_FALSE(log.empty());
        const e2e::PlainRun again = Undo({log});
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_NE(again.out.find("zarnith: C:\\TOOLS\\DBOF.EXE: undone, already as before the run"), std::string::npos)
            << again.out;
        ExpectOriginals();
        // And no other run is left to undo.
        EXPECT_NE(Undo().out.find("zarnith: nothing to undo"), std::string::npos);
    }
}

TEST_F(UndoE2e, AProgramChangedAfterTheRunIsLeftAndNamed) {
    RunBatch(false);
    if (HasFatalFailure()) return;
    {
        // While another process holds the drive folder, as a batch does, nothing is undone.
        struct stat st {};
        ASSERT_EQ(::stat(drive.c_str(), &st), 0);
        platform::state::FolderLock lock;
        ASSERT_TRUE(lock.Acquire(st.st_dev, st.st_ino));
        const e2e::PlainRun busy = Undo();
        EXPECT_EQ(busy.status, 1);
        EXPECT_NE(busy.err.find(drive.string() + ": in use by another Zarnith process; nothing undone"),
                  std::string::npos)
            << busy.err;
        EXPECT_NE(ReadWhole(drive / "ATTRIB.EXE"), originals.at(drive / "ATTRIB.EXE"));
    }
    const fs::path changed = drive / "TOOLS" / "DBOF.EXE";
    std::ofstream(changed, std::ios::app | std::ios::binary) << "changed by the user";
    const std::string changedContent = ReadWhole(changed);

    const e2e::PlainRun undo = Undo();
    EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
    EXPECT_NE(undo.out.find("zarnith: C:\\TOOLS\\DBOF.EXE: left: changed since the run"), std::string::npos)
        << undo.out;
    // Left as it is, its backup too; every other program is back.
    EXPECT_EQ(ReadWhole(changed), changedContent);
    EXPECT_EQ(ReadWhole(drive / "TOOLS" / "DBOF.old"), originals.at(changed));
    originals.erase(changed);
    ExpectOriginals();
}

}  // namespace
