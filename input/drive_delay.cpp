// The drive and delay drop-down lists of the options screen, the drive probe, and the
// typed drive letter and delay digit.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "batch/launcher.h"
#include "control/free_space.h"
#include "control/io_result.h"
#include "control/program_state.h"
#include "input/drive_delay.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/runtime/dos_errors.h"
#include "screens/painting.h"

namespace {

// The drive number of a letter in DiskFree's numbering (A = 1 ... Z = 26), either case.
// Any other key names no drive: 255, which DiskFree rejects (0 would be the current drive).
Byte DriveNumberOf(char letter) {
    if (letter >= 'A' && letter <= 'Z') return static_cast<Byte>(letter - 'A' + 1);
    if (letter >= 'a' && letter <= 'z') return static_cast<Byte>(letter - 'a' + 1);
    return 255;
}

// Left clicks only; keys stay in the buffer for the next key read, the right button does
// nothing. Tab and Shift-Tab move the pointer from entry to entry of the open list.
void WaitForLeftClick(const std::vector<platform::PointerField>& entries) {
    MouseSetFields(entries);
    do {
        GotoXY(1, 1);
        MouseGetState(State.MouseX, State.MouseY, State.MouseButtons);
    } while (State.MouseButtons != 1);
}

// Assigns the probe file and creates it empty; returns the I/O result of the creation.
// The probe is check.tmp in the drive's root, created only where no file of that name is:
// a check.tmp that is already there belongs to the user and is never emptied, and the
// drive is then probed under a name that nothing holds.
int CreateProbeFile() {
    const std::string root = DriveRootPath();
    Assign(State.ProbeFile, root + "check.tmp");
    ClearIOResult();
    RewriteNew(State.ProbeFile);
    int result = IOResult();
    for (int n = 0; n < 100 && result == dos_error::FileExists; ++n) {
        Assign(State.ProbeFile, root + "ZPROBE" + char('0' + n / 10) + char('0' + n % 10) + ".TMP");
        ClearIOResult();
        RewriteNew(State.ProbeFile);
        result = IOResult();
    }
    return result;
}

void ShowDriveNotReady() {
    Colours(4, 3);
    const std::string blank(workwindow::Width, ' ');
    WriteAt(workwindow::Left, workwindow::MiddleRow - 1, blank);
    WriteAt(workwindow::Left, workwindow::MiddleRow, blank);
    Sound(200);
    Pause(100);
    NoSound();
    WriteAt(workwindow::Left, workwindow::MiddleRow - 1, "       Dive not ready       ");
    WriteAt(workwindow::Left, workwindow::MiddleRow, "     Select another one     ");
    Pause(100);
}

// A list below its field, from column 12: its rows one by one, each with a short pause,
// then its bottom edge and a longer pause, in the colours set now.
void DrawList(int row, std::initializer_list<const char*> rows, const char* bottom) {
    for (const char* line : rows) {
        WriteAt(12, row++, cp437::FromUtf8(line));
        Pause(18);
    }
    WriteAt(12, row, cp437::FromUtf8(bottom));
    Pause(500);
}

// A pick in the letters column: the row names the drive, "..." asks for a typed letter.
void TakeDriveRow() {
    static constexpr char kLetters[] = {'A', 'B', 'C', 'D', 'E', 'F'};
    State.PreviousDriveLetter = State.DriveLetter;
    const int y = State.MouseY;
    if (y >= 80 && y <= 120 && y % 8 == 0) {
        State.DriveLetter = kLetters[(y - 80) / 8];
        State.DriveNumber = DriveNumberOf(State.DriveLetter);
    } else if (y == 128) {
        State.DriveKeyEntry = 1;
    }
}

}  // namespace

void RunDriveList() {
    Colours(14, 2);
    WriteAt(12, 10, "├───┤"_cp437);
    DrawList(11, {"│ A │", "│ B │", "│ C │", "│ D │", "│ E │", "│ F │", "│...│"}, "└───┘");

    // The letters and "..." in the letters column.
    std::vector<platform::PointerField> entries;
    for (int row = 11; row <= 17; ++row) entries.push_back({14, row, 14, row});
    for (;;) {
        WaitForLeftClick(entries);
        // Outside the letters column the list closes and the click goes on to the next tests.
        if (State.MouseX != 104) return;
        TakeDriveRow();
        if (CreateProbeFile() == 0) {
            Close(State.ProbeFile);
            ClearIOResult();
            Erase(State.ProbeFile);
            ClearIOResult();
            State.InitialFreeKB = FreeKilobytes(State.DriveNumber);
            return;
        }
        // Not ready or not writable: the drive before the pick stays, the list stays open.
        State.DriveLetter = State.PreviousDriveLetter;
        State.DriveNumber = DriveNumberOf(State.DriveLetter);
        ShowDriveNotReady();
    }
}

void RunDelayList() {
    Colours(14, 2);
    DrawList(12, {"├─────┤", "│ YES │", "│ NO  │", "│ ASK │", "│ ... │"}, "└─────┘");

    // YES, NO, ASK and "..." across the list's columns.
    std::vector<platform::PointerField> entries;
    for (int row = 13; row <= 16; ++row) entries.push_back({14, row, 16, row});
    WaitForLeftClick(entries);
    if (!State.DelayListColumns.Contains(State.MouseX)) return;
    switch (State.MouseY) {
        case 96: State.DelaySetting = "YES"; break;
        case 104: State.DelaySetting = "NO "; break;
        case 112: State.DelaySetting = "ASK"; break;
        case 120: State.DelayKeyEntry = 1; break;
        default: break;
    }
}

void ReadTypedDriveLetter() {
    Colours(15, 2);
    WriteAt(12, 9, "│   │"_cp437);
    GotoXY(14, 9);
    // Whatever the key: no test that it is a letter, no change of case, no probe.
    const char key = ReadKey();
    State.DriveLetter = key;
    WriteAt(14, 9, std::string_view(&key, 1));
    State.DriveKeyEntry = 0;
    State.DriveNumber = DriveNumberOf(key);
    State.InitialFreeKB = FreeKilobytes(State.DriveNumber);
}

void ReadTypedDelayDigit() {
    Colours(15, 2);
    WriteAt(12, 11, "│     │"_cp437);
    // Every key but a digit 1 to 5 is taken and dropped; the entry cannot be cancelled.
    do {
        GotoXY(15, 11);
        const char key = ReadKey();
        State.DelaySetting = key;
        State.DelaySeconds = (key >= '0' && key <= '9') ? static_cast<Int16>(key - '0') : 0;
    } while (State.DelaySeconds < 1 || State.DelaySeconds > 5);
    State.DelaySetting = std::string(" ") + static_cast<char>('0' + State.DelaySeconds) + " ";
    Write(static_cast<long>(State.DelaySeconds));
    State.DelayKeyEntry = 0;
}
