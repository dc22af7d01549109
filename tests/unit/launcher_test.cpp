// The launcher: its DOS error screen for every code, the single key that closes it, and
// real program starts on a temporary drive.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "platform/console/keyboard.h"
#include "platform/dos/dos_setup.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using platform::VirtualHost;

class LauncherTest : public TempDriveTest {
protected:
    LauncherTest() {
        MapDriveTo('C');
        StartIn();
        PaintScreen();
    }

    // Yellow on blue everywhere, so that a clear or a write shows.
    static void PaintScreen() {
        TextBackground(1);
        TextColor(14);
        ClrScr();
        for (int row = 1; row <= 24; ++row) {
            GotoXY(1, row);
            Write(std::string(80, '#'));
        }
    }

    static void ExpectClearGrey() {
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                ASSERT_EQ(VirtualHost::CharAt(col, row), ' ') << col << "," << row;
                ASSERT_EQ(VirtualHost::AttrAt(col, row), 0x07) << col << "," << row;
            }
        EXPECT_EQ(TextAttr(), 0x07);
    }

    // The screen while the launcher waits for its key (the script holds none).
    static void ExpectErrorScreen(const std::string& row1, const std::string& row2) {
        EXPECT_EQ(VirtualHost::RowText(1), std::string(7, ' ') + row1 + std::string(73 - row1.size(), ' '));
        EXPECT_EQ(VirtualHost::RowText(2), std::string(27, ' ') + row2 + std::string(53 - row2.size(), ' '));
        for (int col = 8; col < 8 + static_cast<int>(row1.size()); ++col) EXPECT_EQ(VirtualHost::AttrAt(col, 1), 0x07);
        for (int col = 28; col < 28 + static_cast<int>(row2.size()); ++col)
            EXPECT_EQ(VirtualHost::AttrAt(col, 2), 0x0F);
        for (int row = 3; row <= 25; ++row) EXPECT_EQ(VirtualHost::RowText(row), std::string(80, ' ')) << row;
    }
};

TEST_F(LauncherTest, ErrorScreenNamesEveryCode) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {2, "  File not found"},    {3, "  Path not found"},       {5, "  Access denied"},   {6, "  Invalid handle"},
        {8, "  Not enough memory"}, {10, "  Invalid environment"}, {11, "  Invalid format"}, {18, "  No more files"},
        {42, "  Unknown error 42"}, {4, "  Unknown error 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PaintScreen();
        EXPECT_THROW(ShowLaunchError(c.code), platform::ScriptExhausted);
        ExpectErrorScreen(
            "Execution was not successful because DosError nr." + std::to_string(c.code) + " has occured:", c.text);
    }
}

// One ReadKey closes the screen: an extended key leaves its scan code for the next read.
TEST_F(LauncherTest, OneKeyClosesTheScreenToLightGreyOnBlack) {
    host.Keys(std::string("\0H", 2));
    ShowLaunchError(5);
    ExpectClearGrey();
    ASSERT_EQ(platform::Keyboard().Size(), 1u);
    EXPECT_EQ(ReadKey(), 72);
}

TEST_F(LauncherTest, ProgramThatCannotStartGetsTheScreen) {
    EXPECT_THROW(LaunchProgram("C:\\PACK\\LZEXE.EXE", "C:\\GAME.EXE"), platform::ScriptExhausted);
    ExpectErrorScreen("Execution was not successful because DosError nr.3 has occured:", "  Path not found");

    PaintScreen();
    EXPECT_THROW(LaunchProgram("C:\\LZEXE.EXE", ""), platform::ScriptExhausted);
    ExpectErrorScreen("Execution was not successful because DosError nr.2 has occured:", "  File not found");

    host.Keys("x");
    PaintScreen();
    LaunchProgram("C:\\LZEXE.EXE", "");
    ExpectClearGrey();
    EXPECT_TRUE(platform::Keyboard().Empty());
}

TEST_F(LauncherTest, SuccessfulRunLeavesScreenAndColoursAlone) {
    ASSERT_TRUE(fs::exists("/bin/true"));
    host.Keys("x");
    LaunchProgram("/bin/true", "", PathOrigin::NamedByUser);
    EXPECT_EQ(DosError, 0);
    for (int row = 1; row <= 24; ++row) ASSERT_EQ(VirtualHost::RowText(row), std::string(80, '#')) << row;
    EXPECT_EQ(VirtualHost::AttrAt(40, 12), 0x1E);
    EXPECT_EQ(TextAttr(), 0x1E);
    host.PumpInput();
    EXPECT_EQ(platform::Keyboard().Size(), 1u) << "no key may be taken after a successful run";
}

// The delete of a backup: a plain NAME.old goes; one DOS will not erase (read-only)
// stays and is named for the summary; a missing one is nothing to report.
TEST_F(LauncherTest, ABackupTheDeleteCannotEraseIsKeptAndNamed) {
    const fs::path drive = root;
    struct Case {
        const char* name;
        bool exists, readOnly;
        bool kept;  // still there and named afterwards
    };
    const Case cases[] = {{"PLAIN", true, false, false}, {"LOCKED", true, true, true}, {"NONE", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path old = drive / (std::string(c.name) + ".old");
        if (c.exists) std::ofstream(old) << "backup";
        if (c.readOnly)
            fs::permissions(old, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        State.Record.programs.assign(1, ProgramRecord{});
        State.ExeDir = "C:\\";
        State.ExeName = c.name;
        State.BackupIsOnlyCopy = 0;
        EraseBackup();
        EXPECT_EQ(fs::exists(old), c.kept);
        const ProgramRecord& record = State.Record.programs.back();
        EXPECT_EQ(record.fate, c.kept ? BackupFate::NotDeleted : c.exists ? BackupFate::Deleted : BackupFate::None);
        EXPECT_EQ(record.fateDetail, c.readOnly ? "read-only" : "");
    }
}

}  // namespace
