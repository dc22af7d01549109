// The drive and delay lists, the drive probe on real temporary folders, and the typed
// drive letter and delay digit, each run as a step on the virtual host.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "input/drive_delay.h"
#include "platform/console/keyboard.h"
#include "platform/dos/dos_setup.h"
#include "test_support.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// The delay list has one row less and is ready after 5 x 18 + 500 = 590 ms, so the same moment
// serves both lists. An event scripted earlier falls into the build-up and has to wait there.
constexpr std::uint64_t kOpen = 1000;   // the list has built up by then (7 x 18 + 500 ms)
// A probe that starts at 1000 and fails is over at 1200, so a click at 3000 meets a list that is
// waiting again.
constexpr std::uint64_t kLater = 3000;  // after a failed probe's 200 ms
constexpr std::uint64_t kFar = 1'000'000'000;

// Drives A, C, D and F each have a folder and C is current. B and E stay unmapped on purpose: the
// tests use B as a letter with no drive. A run blocks until its list closes, so a test scripts its
// clicks and keys first and then calls it.
class DriveDelayTest : public TempDriveTest {
protected:
    DriveDelayTest() {
        // Mappings made before this point would otherwise remain, and B might then name a real
        // folder.
        platform::UnmapAllDrives();
        for (char letter : std::string("ACDF")) MapDriveTo(letter, std::string(1, letter));
        StartIn("C");
        // Pointer positions are in pixels, (column - 1) * 8, so 104, 112 and 120 are the text
        // columns 14, 15 and 16. These are the columns where DelayListRowsAndColumns expects a
        // pick.
        State.DelayListColumns.Clear();
        for (int x : {104, 112, 120}) State.DelayListColumns.Add(x);
        State.DriveLetter = 'C';
        State.DriveNumber = 3;
        State.DelaySetting = "NO ";
        // A move far ahead, so that a wait that should have ended shows as a wait, not
        // as an empty script.
        host.MouseAt(kFar, {platform::MouseEvent::Kind::Move, 40, 15, 0});
    }
    // Host folder behind a mapped letter, used to look at a drive from outside the DOS paths. For
    // an unmapped letter the path simply does not exist.
    fs::path Folder(char letter) const { return root / std::string(1, letter); }

    // Every file of a folder with its contents.
    static std::map<std::string, std::string> Contents(const fs::path& folder) {
        // A map sorts by name, so two snapshots compare equal whatever order the directory is read
        // in. A missing folder gives an empty map, which lets the failure cases compare before and
        // after even where the folder is gone. A missing and an empty folder therefore look the
        // same here.
        std::map<std::string, std::string> files;
        if (!fs::exists(folder)) return files;
        for (auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = ReadWhole(entry.path());
        return files;
    }

    // DiskFree counts drives from 1 for A, so 'D' gives 4; 0 would mean the current drive. Its
    // bytes are brought down to the KB that State.InitialFreeKB holds.
    static Int32 FreeKB(char letter) {
        return static_cast<Int32>(DiskFree(static_cast<Byte>(letter - 'A' + 1)) / 1024);
    }
};

// The probe's two red lines in the workwindow.
void ExpectDriveNotReadyShown() {
    using platform::VirtualHost;
    EXPECT_EQ(VirtualHost::RowText(13, 48, 75), "       Dive not ready       ");
    EXPECT_EQ(VirtualHost::RowText(14, 48, 75), "     Select another one     ");
    // Both ends and the middle of the 28 columns are sampled, so the padding must carry the colour
    // as well as the words.
    for (int column : {48, 60, 75}) EXPECT_EQ(VirtualHost::AttrAt(column, 13), 0x34);
}

TEST_F(DriveDelayTest, DriveListBuildsUpRowByRowThenWaitsHalfASecond) {
    host.ClickAt(kOpen, 30, 20);  // outside the letters: closes the list
    RunDriveList();
    // One pause for each of seven steps, then the half second, 626 ms in all. The whole record is
    // compared, so an extra or missing pause anywhere fails too.
    const std::vector<unsigned> buildUp = {18, 18, 18, 18, 18, 18, 18, 500};
    EXPECT_EQ(host.delays(), buildUp);
    const std::vector<std::string> rows = {"├───┤", "│ A │", "│ B │", "│ C │", "│ D │",
                                           "│ E │", "│ F │", "│...│", "└───┘"};
    // The list covers rows 10 to 18, so a letter's row is 10 plus its drive number: A on 11, F on
    // 16, and "..." on 17.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(platform::VirtualHost::RowText(10 + i, 12, 16), rows[static_cast<std::size_t>(i)]);
        EXPECT_EQ(platform::VirtualHost::AttrAt(12, 10 + i), 0x2E);
    }
    EXPECT_EQ(State.DriveLetter, 'C');
    EXPECT_EQ(State.PreviousDriveLetter, 0) << "a click beside the letters looks at no row";
}

TEST_F(DriveDelayTest, DriveListRowsAndColumns) {
    struct Case {
        int column, row;
        char letter;
        Byte number;
        Flag keyEntry;
        char previous;
    };
    const std::vector<Case> cases = {
        {14, 11, 'A', 1, 0, 'C'}, {14, 14, 'D', 4, 0, 'C'},
        {14, 16, 'F', 6, 0, 'C'}, {14, 17, 'C', 3, 1, 'C'},  // "...": the letter is typed after the repaint
        {14, 10, 'C', 3, 0, 'C'},                            // frame rows keep the drive (and still probe it)
        {14, 18, 'C', 3, 0, 'C'}, {14, 22, 'C', 3, 0, 'C'},
        {13, 14, 'C', 3, 0, 0},  // beside the letters: closed, nothing looked at
        {15, 14, 'C', 3, 0, 0},   {17, 9, 'C', 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("click at (" + std::to_string(c.column) + ", " + std::to_string(c.row) + ")");
        // A pick of the case before would otherwise still be in State and could pass for this
        // one's result.
        State.DriveLetter = 'C';
        State.DriveNumber = 3;
        // Zero marks "no row looked at". It turns into the drive in use, 'C', only when the click
        // lands in the letters' column, and that is how the table tells a frame row from a click
        // beside the list.
        State.PreviousDriveLetter = 0;
        State.DriveKeyEntry = 0;
        // The host's clock runs on from case to case, so the click is timed from now and not from
        // zero.
        host.ClickAt(host.now() + kOpen, c.column, c.row);
        RunDriveList();
        EXPECT_EQ(State.DriveLetter, c.letter);
        EXPECT_EQ(State.DriveNumber, c.number);
        EXPECT_EQ(State.DriveKeyEntry, c.keyEntry);
        EXPECT_EQ(State.PreviousDriveLetter, c.previous);
        EXPECT_EQ(State.MouseX, (c.column - 1) * 8) << "the closing click stays for the next tests";
        EXPECT_EQ(State.MouseY, (c.row - 1) * 8);
        EXPECT_TRUE(host.sounds().empty());
    }
}

TEST_F(DriveDelayTest, ProbeOnAGoodDriveLeavesNothingBehindAndTakesItsFreeSpace) {
    const auto [taken, machine] = FigureAgainstStillMachine(
        [&] {
            State.DriveLetter = 'C';
            State.DriveNumber = 3;
            // No drive can have a negative amount free, so a probe that left the field alone could
            // not match the machine's figure.
            State.InitialFreeKB = -5;
            host.ClickAt(host.now() + kOpen, 14, 14);
            RunDriveList();
            return State.InitialFreeKB;
        },
        [&] { return FreeKB('D'); });
    EXPECT_EQ(State.DriveLetter, 'D');
    EXPECT_EQ(State.DriveNumber, 4);
    EXPECT_EQ(taken, machine);
    EXPECT_GT(State.InitialFreeKB, 0);
    // The probe tests the drive by writing to it, so an empty folder shows that its own file was
    // removed again.
    EXPECT_TRUE(Contents(Folder('D')).empty());
    EXPECT_TRUE(host.sounds().empty());
}

TEST_F(DriveDelayTest, ProbeFailuresPutThePreviousDriveBackAndKeepTheListOpen) {
    struct Case {
        const char* name;
        char letter;  // picked in the list
        void (*setUp)(const fs::path& folder);
    };
    const std::vector<Case> cases = {
        {"a letter with no drive", 'B', [](const fs::path&) {}},
        {"a drive whose folder is gone", 'D', [](const fs::path& folder) { fs::remove_all(folder); }},
        {"a read-only folder", 'D',
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::others_read);
         }},
        {"a read-only folder holding a check.tmp", 'D',
         [](const fs::path& folder) {
             // The file has to be written before the next line takes the write permission away.
             std::ofstream(folder / "CHECK.TMP") << "keep me";
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // F is neither of the letters picked below, so finding it afterwards shows that the old
        // drive was put back.
        State.DriveLetter = 'F';
        State.DriveNumber = 6;
        State.InitialFreeKB = 77;
        host.ClearDelays();
        const fs::path folder = Folder(c.letter);
        // The case before may have deleted D's folder. B is left out because it must stay without
        // one.
        if (c.letter == 'D') fs::create_directories(folder);
        c.setUp(folder);
        const auto before = Contents(folder);
        // ClearDelays is called for the delays alone, so the sounds of earlier cases are still
        // recorded. The expected record is this snapshot plus one beep.
        const std::vector<unsigned> soundsBefore = host.sounds();

        const std::uint64_t t = host.now();
        // B gives row 12 and D row 14.
        host.ClickAt(t + kOpen, 14, 10 + (c.letter - 'A' + 1));
        host.ClickAt(t + kLater, 30, 20);  // the list is still open: this click closes it
        RunDriveList();

        EXPECT_EQ(State.DriveLetter, 'F');
        EXPECT_EQ(State.DriveNumber, 6);
        EXPECT_EQ(State.PreviousDriveLetter, 'F');
        EXPECT_EQ(State.InitialFreeKB, 77);
        // Column 30 is pixel 232; the failed pick at column 14 would have left 104.
        EXPECT_EQ(State.MouseX, 29 * 8) << "the closing click, not the failed pick";
        std::vector<unsigned> beep(soundsBefore);
        beep.insert(beep.end(), {200, 0});
        EXPECT_EQ(host.sounds(), beep);
        const std::vector<unsigned> failure = {100, 100};
        // Stops here if there are fewer than two delays, as end() - 2 would then point before the
        // start.
        ASSERT_GE(host.delays().size(), 2u);
        EXPECT_EQ(std::vector<unsigned>(host.delays().end() - 2, host.delays().end()), failure);
        ExpectDriveNotReadyShown();
        EXPECT_EQ(Contents(folder), before);
        // Write permission comes back so that the next case can put its file in D and the folder
        // can be deleted at the end.
        if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    }
}

// The drive hold: a button held on a drive that is not ready, or Space typed again and
// again there, probes and beeps again each time the list waits.
TEST_F(DriveDelayTest, HoldingOnANotReadyDriveRepeatsTheProbe) {
    using platform::MouseEvent;
    struct Case {
        const char* name;
        void (*script)(platform::VirtualHost& h);
        std::size_t beeps;
    };
    // The button is down from 1000 to 2000 and each failed probe takes 200 ms, so probes start at
    // 1000, 1200, 1400, 1600 and 1800: five. The spaces at 1050 and 1100 arrive during the first
    // probe and each must still get its own.
    const Case cases[] = {
        {"the left button held for a second: a probe every 200 ms",
         [](platform::VirtualHost& h) {
             h.MouseAt(kOpen, {MouseEvent::Kind::Press, 14, 12, 1});
             h.MouseAt(kOpen + 1000, {MouseEvent::Kind::Release, 14, 12, 1});
         },
         5},
        {"Space three times, two of them typed while it beeps",
         [](platform::VirtualHost& h) {
             for (std::uint64_t at : {kOpen, kOpen + 50, kOpen + 100}) h.KeysAt(at, " ");
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripts use absolute times and the beeps are counted over the whole record, so each
        // case needs a host of its own.
        platform::VirtualHost fresh;
        State.DriveLetter = 'F';
        State.DriveNumber = 6;
        // Space acts where the pointer is and brings no position, so the pointer is placed first:
        // pixels 104, 88 are column 14, row 12.
        MouseSetPosition(104, 88);  // on B, which no folder backs
        c.script(fresh);
        fresh.ClickAt(kLater, 30, 20);
        RunDriveList();
        // Only the 200s are counted, because each beep also records a closing 0.
        EXPECT_EQ(static_cast<std::size_t>(std::count(fresh.sounds().begin(), fresh.sounds().end(), 200u)), c.beeps);
        EXPECT_EQ(State.DriveLetter, 'F');
        EXPECT_TRUE(platform::Keyboard().Empty());
    }
}

TEST_F(DriveDelayTest, AnExistingCheckTmpComesThroughTheProbeUntouched) {
    // The user's file is tried in both spellings, then along with two ZPROBE files, so the probe
    // may not overwrite those names either.
    const std::vector<std::vector<std::string>> cases = {
        {"CHECK.TMP"}, {"check.tmp"}, {"CHECK.TMP", "ZPROBE00.TMP", "ZPROBE01.TMP"}};
    for (const auto& userFiles : cases) {
        SCOPED_TRACE(userFiles.size());
        fs::remove_all(Folder('D'));
        fs::create_directories(Folder('D'));
        for (const std::string& name : userFiles)
            std::ofstream(Folder('D') / name, std::ios::binary) << "the user's own " << name << "\r\n";
        const auto before = Contents(Folder('D'));
        State.DriveLetter = 'C';
        State.DriveNumber = 3;

        host.ClickAt(host.now() + kOpen, 14, 14);
        RunDriveList();

        EXPECT_EQ(State.DriveLetter, 'D') << "a writable drive passes the probe";
        EXPECT_EQ(Contents(Folder('D')), before) << "nothing changed, nothing left behind";
        EXPECT_TRUE(host.sounds().empty());
    }
}

TEST_F(DriveDelayTest, AFailedPickOfTheTypedRowStillAsksForTheLetter) {
    // C is the current drive, and "..." probes the current drive, so this makes the first click
    // fail. The request for a typed letter has to survive that failure and the good pick of D
    // after it.
    fs::permissions(Folder('C'), fs::perms::owner_read | fs::perms::owner_exec);
    host.ClickAt(kOpen, 14, 17);
    host.ClickAt(kLater, 14, 14);  // the list stayed open; D is fine
    RunDriveList();
    EXPECT_EQ(State.DriveKeyEntry, 1);
    EXPECT_EQ(State.DriveLetter, 'D');
    EXPECT_EQ(State.PreviousDriveLetter, 'C');
    const std::vector<unsigned> oneBeep = {200, 0};
    EXPECT_EQ(host.sounds(), oneBeep);
}

// A typed drive letter outside A-Z is probed like a letter with no drive: the probe's
// path is a DOS path, so "/" never reaches the host's root.
TEST_F(DriveDelayTest, ATypedLetterOutsideAToZFailsTheProbe) {
    for (char letter : std::string("/[@1")) {
        SCOPED_TRACE(letter);
        State.DriveLetter = letter;
        // 255 is the number ReadTypedDriveLetter leaves for a key that names no drive. '@' and '['
        // are the characters just before A and just after Z.
        State.DriveNumber = 255;
        const std::uint64_t t = host.now();
        host.ClickAt(t + kOpen, 14, 17);   // "...": the probe runs on the letter there is
        host.ClickAt(t + kLater, 30, 20);  // the list stayed open
        RunDriveList();
        EXPECT_EQ(State.DriveLetter, letter);
        ExpectDriveNotReadyShown();
        for (const char* name : {"/:\\check.tmp", "/check.tmp", "/CHECK.TMP"}) EXPECT_FALSE(fs::exists(name)) << name;
    }
}

TEST_F(DriveDelayTest, DelayListRowsAndColumns) {
    struct Case {
        int column, row;
        const char* setting;
        Flag keyEntry;
    };
    const std::vector<Case> cases = {
        {14, 13, "YES", 0}, {15, 14, "NO ", 0}, {16, 15, "ASK", 0},
        {14, 16, " 4 ", 1}, {16, 12, " 4 ", 0},  // frame rows
        {14, 17, " 4 ", 0}, {13, 13, " 4 ", 0},  // beside the values
        {17, 14, " 4 ", 0}, {12, 15, " 4 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("click at (" + std::to_string(c.column) + ", " + std::to_string(c.row) + ")");
        // A typed value that is none of the list's own entries, so a click that picks nothing is
        // seen to leave it alone.
        State.DelaySetting = " 4 ";
        State.DelaySeconds = 4;
        State.DelayKeyEntry = 0;
        host.ClearDelays();
        host.ClickAt(host.now() + kOpen, c.column, c.row);
        RunDelayList();
        EXPECT_EQ(State.DelaySetting, c.setting);
        EXPECT_EQ(State.DelayKeyEntry, c.keyEntry);
        EXPECT_EQ(State.DelaySeconds, 4) << "a pick never changes the countdown";
        EXPECT_EQ(State.MouseY, (c.row - 1) * 8);
        const std::vector<unsigned> buildUp = {18, 18, 18, 18, 18, 500};
        EXPECT_EQ(host.delays(), buildUp);
    }
    const std::vector<std::string> rows = {"├─────┤", "│ YES │", "│ NO  │", "│ ASK │", "│ ... │", "└─────┘"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(platform::VirtualHost::RowText(12 + i, 12, 18), rows[static_cast<std::size_t>(i)]);
}

// In an open list Tab and Shift-Tab go from entry to entry (from the ▼ that opened it:
// Tab to the first, Shift-Tab to the last, "..."), and Enter picks where the pointer is.
// Keys typed while the list builds up wait for it.
TEST_F(DriveDelayTest, TabShiftTabAndEnterPickInAnOpenList) {
    // Shift-Tab arrives as two codes, the first of them zero. The length 2 is needed, since a
    // plain C string would end at that zero.
    const std::string tab = "\t", shiftTab("\0\x0f", 2), enter = "\r";
    auto times = [](const std::string& key, int n) {
        std::string keys;
        for (int i = 0; i < n; ++i) keys += key;
        return keys;
    };
    struct Case {
        bool driveList;
        std::string keys;
        char letter;          // drive list
        const char* setting;  // delay list
        Flag keyEntry;
    };
    // The drive list has seven entries, A to F and "...", so the eighth Tab is back on A. The
    // delay list has four, so three Tabs reach ASK.
    const std::vector<Case> cases = {
        {true, tab + enter, 'A', "", 0},
        {true, times(tab, 4) + enter, 'D', "", 0},
        {true, shiftTab + enter, 'C', "", 1},
        {true, times(tab, 8) + enter, 'A', "", 0},  // round from "..." to A
        {true, shiftTab + shiftTab + enter, 'F', "", 0},
        {false, tab + enter, 'C', "YES", 0},
        {false, tab + tab + tab + enter, 'C', "ASK", 0},
        {false, shiftTab + enter, 'C', " 4 ", 1},
        {false, shiftTab + shiftTab + enter, 'C', "ASK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.driveList ? "drive" : "delay") << " list, " << c.keys.size()
                                        << " key bytes");
        State.DriveLetter = 'C';
        State.DriveNumber = 3;
        State.DriveKeyEntry = State.DelayKeyEntry = 0;
        State.DelaySetting = " 4 ";
        // Column 17, row 9 for the drive list and column 19, row 11 for the delay list, each one
        // row above the list's top edge.
        MouseSetPosition(c.driveList ? 128 : 144, c.driveList ? 64 : 80);  // on the ▼ clicked
        host.KeysAt(host.now() + 100, c.keys);                             // during the build-up
        if (c.driveList)
            RunDriveList();
        else
            RunDelayList();
        EXPECT_EQ(State.DriveLetter, c.letter);
        if (!c.driveList) {
            EXPECT_EQ(State.DelaySetting, c.setting);
        }
        EXPECT_EQ(c.driveList ? State.DriveKeyEntry : State.DelayKeyEntry, c.keyEntry);
        EXPECT_TRUE(platform::Keyboard().Empty());
    }
}

TEST_F(DriveDelayTest, ListsTakeOnlyALeftClick) {
    // Two literals, because in "\x1bA" the A would be read as another hex digit of the escape.
    host.KeysAt(kOpen,
                "\x1b"
                "A");
    // Row 14 is "NO " and the left click below is on "YES", so the final setting shows which
    // button was taken.
    host.ClickAt(kOpen + 10, 14, 14, 2);  // the right button does nothing
    host.ClickAt(kOpen + 20, 14, 13);
    RunDelayList();
    EXPECT_EQ(State.DelaySetting, "YES");
    EXPECT_EQ(ReadKey(), '\x1b') << "keys typed meanwhile wait for the next key read";
}

TEST_F(DriveDelayTest, TypedDriveLetterTakesAnyKeyWithoutAProbe) {
    struct Case {
        char key;
        Byte number;
    };
    // Drive C is the current drive: a key that names no drive must not read as C's 0.
    const std::vector<Case> cases = {{'D', 4},   {'d', 4},      {'c', 3},   {'Z', 26}, {'z', 26},
                                     {'5', 255}, {'\x1b', 255}, {'[', 255}, {'@', 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key ") + std::to_string(static_cast<int>(c.key)));
        const auto [taken, machine] = FigureAgainstStillMachine(
            [&] {
                State.DriveKeyEntry = 1;
                State.InitialFreeKB = -9;
                host.Keys(std::string(1, c.key));
                ReadTypedDriveLetter();
                return State.InitialFreeKB;
            },
            [&] { return c.number == 255 ? 0 : FreeKB(static_cast<char>('A' + c.number - 1)); });
        // The letter is kept as typed, 'd' staying small, while the number ignores case: both 'D'
        // and 'd' give 4.
        EXPECT_EQ(State.DriveLetter, c.key);
        EXPECT_EQ(State.DriveNumber, c.number);
        EXPECT_EQ(State.DriveKeyEntry, 0);
        EXPECT_EQ(taken, machine);
        EXPECT_EQ(platform::VirtualHost::AttrAt(14, 9), 0x2F);
    }
    EXPECT_EQ(platform::VirtualHost::RowText(9, 12, 16), "│ @ │");
    EXPECT_TRUE(Contents(Folder('D')).empty());
}

TEST_F(DriveDelayTest, TypedDelayDigitEndsOnlyOnOneToFive) {
    struct Case {
        std::string keys;
        const char* setting;
        Int16 seconds;
    };
    // In the third case 0, blank, 9, 6, a, Escape and Enter are all passed over until the 4. The
    // last string starts with a zero, so its length is given.
    const std::vector<Case> cases = {
        {"1", " 1 ", 1},
        {"5", " 5 ", 5},
        {"0 96a\x1b\r4", " 4 ", 4},
        {std::string("\0;3", 3), " 3 ", 3},  // an extended key's two codes are dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        State.DelayKeyEntry = 1;
        State.DelaySeconds = 0;
        host.Keys(c.keys);
        host.Keys("7");  // a later key is not taken
        ReadTypedDelayDigit();
        EXPECT_EQ(State.DelaySetting, c.setting);
        EXPECT_EQ(State.DelaySeconds, c.seconds);
        EXPECT_EQ(State.DelayKeyEntry, 0);
        // The setting is padded to three characters, so index 1 is the digit: " 4 " shows as "│  4
        // │".
        EXPECT_EQ(platform::VirtualHost::RowText(11, 12, 18), std::string("│  ") + c.setting[1] + "  │");
        EXPECT_EQ(platform::VirtualHost::AttrAt(15, 11), 0x2F);
        // Reading the 7 also empties the keyboard, or it would be the first key of the next case.
        EXPECT_EQ(ReadKey(), '7');
    }
}

}  // namespace
