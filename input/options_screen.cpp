// The options screen's event loop: one event per pass, tested against the screen's fields
// in a fixed order, then the repaint and the typed entries.
#include <string>
#include <string_view>
#include <vector>

#include "control/program_state.h"
#include "input/drive_delay.h"
#include "input/mouse.h"
#include "input/options_screen.h"
#include "platform/console/crt.h"
#include "platform/console/keyboard.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

using platform::key::Enter;
using platform::key::Esc;

void Poll() {
    GotoXY(1, 1);
    MouseGetState(State.MouseX, State.MouseY, State.MouseButtons);
}

// The screen's fields for Tab and Shift-Tab, in the order of the hit tests below: the
// cells each test takes, the pointer landing on the first.
const std::vector<platform::PointerField> kFields = {
    {2, 1, 80, 5},     // banner
    {17, 9, 17, 9},    // drive ▼
    {19, 11, 19, 11},  // delay ▼
    {25, 10, 29, 10},  // mode value
    {6, 15, 6, 15},    // Delete .old Files
    {6, 17, 6, 17},    // Ask
    {6, 18, 6, 18},    // Delete Automatically
    {6, 20, 6, 20},    // Execute compressed
    {6, 22, 6, 22},    // Ask
    {6, 23, 6, 23},    // Execute Automatically
    {51, 23, 69, 23},  // START WORKING
};

// Until a left or right click or ESC; at most one key per poll, other keys dropped.
void WaitForEvent() {
    MouseSetFields(kFields);
    do {
        Poll();
        if (KeyPressed()) State.ScreenKey = ReadKey();
    } while (State.MouseButtons != 1 && State.MouseButtons != 2 && State.ScreenKey != Esc);
}

bool At(int x, int y) { return State.MouseX == x && State.MouseY == y; }

// Any column of the banner rows but the first (x = 0).
bool OnBanner() {
    const int x = State.MouseX;
    return State.BannerRows.Contains(State.MouseY) && x % 8 == 0 && x >= 8 && x <= 8 * 639;
}

// The box stays until a left click, ESC or Enter; the right button does nothing and ESC
// closes only the box. The box's area is then blanked in blue.
void RunAboutBox() {
    ShowAboutBox();
    MouseSetFields({});  // no fields: Enter is the key that closes the box
    do {
        Poll();
        if (KeyPressed()) State.AboutKey = ReadKey();
    } while (State.MouseButtons != 1 && State.AboutKey != Esc && State.AboutKey != Enter);
    // So that the next box does not close at once on this ESC or Enter.
    State.AboutKey = 'P';

    Colours(1, 1);
    State.StopRequested = 1;  // the repaint of this pass skips the main screen's wait
    HidePointer();
    for (int row = 12; row <= 18; ++row) {
        GotoXY(25, row);
        WriteLn(std::string(30, ' '));
    }
    MouseShow();
}

void ToggleMode() {
    State.ModeSetting = State.ModeSetting == "slow " ? "quick" : "slow ";
    Pause(100);
}

// A check box turns its group on with Ask chosen, or the whole group off.
void ClickCheckBox(ShortString<1>& check, ShortString<1>& ask, ShortString<1>& automatic) {
    if (check == " ") {
        check = "X";
        ask = "*";
        automatic = " ";
    } else {
        check = " ";
        ask = " ";
        automatic = " ";
    }
    Pause(100);
}

// A radio choice counts only while its check box is on.
void ClickChoice(const ShortString<1>& check, ShortString<1>& chosen, ShortString<1>& other) {
    if (check != "X") return;
    if (chosen == " ") {
        chosen = "*";
        other = " ";
    }
    Pause(100);
}

void PressStartButton() {
    State.StartRequested = 1;
    DrawStartButton(true);
    Pause(40);
}

bool OnStartButton() {
    int offset = State.MouseX - 300;
    if (offset < 0) offset = 0;
    return State.StartButtonColumns.Contains(offset) && State.MouseY == 176;
}

}  // namespace

void FillHitSets() {
    State.ModeFieldColumns.Clear();
    for (int x = 192; x <= 224; x += 8) State.ModeFieldColumns.Add(x);
    State.DelayListColumns.Clear();
    for (int x = 104; x <= 120; x += 8) State.DelayListColumns.Add(x);
    State.BannerRows.Clear();
    for (int y = 0; y <= 32; y += 8) State.BannerRows.Add(y);
    State.StartButtonColumns.Clear();
    State.StartButtonColumns.AddRange(100, 244);
}

namespace {

// Each test reads the position as it stands when reached: a list or the about box leaves
// the position of the click or poll that closed it, which goes on through the rest.
void RunHitTests() {
    if (OnBanner()) RunAboutBox();
    if (At(128, 64)) RunDriveList();
    if (At(144, 80)) RunDelayList();
    if (State.ModeFieldColumns.Contains(State.MouseX) && State.MouseY == 72) ToggleMode();
    if (At(40, 112)) ClickCheckBox(State.DeleteOldMark, State.DeleteAskMark, State.DeleteAutoMark);
    if (At(40, 128)) ClickChoice(State.DeleteOldMark, State.DeleteAskMark, State.DeleteAutoMark);
    if (At(40, 136)) ClickChoice(State.DeleteOldMark, State.DeleteAutoMark, State.DeleteAskMark);
    if (At(40, 152)) ClickCheckBox(State.ExecuteMark, State.ExecuteAskMark, State.ExecuteAutoMark);
    if (At(40, 168)) ClickChoice(State.ExecuteMark, State.ExecuteAskMark, State.ExecuteAutoMark);
    if (At(40, 176)) ClickChoice(State.ExecuteMark, State.ExecuteAutoMark, State.ExecuteAskMark);
    if (OnStartButton()) PressStartButton();
}

}  // namespace

void RunOptionsScreen() {
    State.StartRequested = 0;
    for (;;) {
        WaitForEvent();
        if (State.ScreenKey == Esc || State.MouseButtons == 2) ShowFarewell();

        RunHitTests();

        DrawMainScreen();
        DrawOptionsPanel();
        if (State.DriveKeyEntry == 1) ReadTypedDriveLetter();
        if (State.DelayKeyEntry == 1) ReadTypedDelayDigit();

        if (State.StartRequested == 1) return;
        if (State.EntryCount == 200) return;
    }
}
