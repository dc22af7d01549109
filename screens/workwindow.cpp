// One step of the workwindow during a batch: the path of the file just handled, then
// either the countdown between files or one yes/no question, whose answer is carried out.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "batch/launcher.h"
#include "control/program_state.h"
#include "platform/console/crt.h"
#include "platform/console/keyboard.h"
#include "platform/dos/dos.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

using platform::key::Enter;
using platform::key::Esc;
// The menu reads only the second code of Up and Down, so a typed 'H' or 'P' moves it too.
constexpr char kUpCode = platform::scan::Up;
constexpr char kDownCode = platform::scan::Down;

// Inside the workwindow: the path's text window, where a name is measured, the countdown
// line with its blinking "!", and the menu box with its two labels.
constexpr int kTextLeft = 50, kTextRight = 73;
constexpr int kNameColumn = 60;
constexpr int kCountdownRow = 15, kCountdownColumn = 53, kBlinkColumn = 71;
constexpr int kMenuLeft = 55, kMenuWidth = 14, kMenuTop = 15, kMenuBottom = 18;
constexpr int kLabelColumn = 57, kFirstLabelRow = 16, kSecondLabelRow = 17;

// Offset of the question from column 50 by the length of the program's name, so that
// the question stands roughly centred in the workwindow.
constexpr std::array<Int16, 9> kQuestionIndent = {0, 6, 5, 4, 4, 3, 3, 2, 2};

void ShowPath() {
    TextBackground(3);
    Window(kTextLeft, workwindow::Top, kTextRight, workwindow::Bottom - 1);
    GotoXY(1, 2);
    TextColor(15);
    WriteLn(State.TargetExe.view());
    Window(1, 1, 80, 25);
}

// Writes the name where the questions stand to learn its length, then wipes it.
void MeasureName() {
    GotoXY(kNameColumn, workwindow::MiddleRow);
    TextColor(0);
    Write(State.ExeName.view());
    int length = WhereX() - kNameColumn;
    const bool fits = length >= 0 && length < static_cast<int>(kQuestionIndent.size());
    State.QuestionIndent = fits ? kQuestionIndent[static_cast<std::size_t>(length)] : 0;
    GotoXY(kNameColumn, workwindow::MiddleRow);
    TextColor(3);
    Write(std::string(9, ' '));
}

// ESC stops the batch; any other key is taken and dropped.
bool TakeCountdownKey() {
    State.CountdownKey = ReadKey();
    if (State.CountdownKey != Esc) return false;
    State.StopRequested = 1;
    return true;
}

// Steps of 500 ms with a blinking "!"; keys are looked at only after a whole step.
void RunCountdown() {
    Colours(0, 3);
    WriteAt(kCountdownColumn, kCountdownRow, "Press ");
    TextColor(15);
    Write("ESC");
    TextColor(0);
    Write(" to Stop !");
    State.CountdownTicks = 0;
    for (;;) {
        Pause(250);
        WriteAt(kBlinkColumn, kCountdownRow, " ");
        Pause(250);
        WriteAt(kBlinkColumn, kCountdownRow, "!");
        Inc(State.CountdownTicks);
        if (State.CountdownTicks == 2 * State.DelaySeconds) {
            if (KeyPressed()) (void)TakeCountdownKey();
            break;
        }
        if (KeyPressed() && TakeCountdownKey()) break;
    }
    State.CountdownTicks = 0;
    State.WorkwindowActive = 0;
}

// Picks the first question still to be put for this program; false when none is left.
bool PutQuestion() {
    std::string question;
    int column = kTextLeft + State.QuestionIndent;
    if (State.ExecuteMark == "X" && State.ExecuteAskMark == "*" && State.ExecuteAsked == 0) {
        State.ExecuteAsked = State.ExecutePending = 1;
        question = "Execute " + State.ExeName + ".exe ?";
        State.MenuFirstLabel = " EXECUTE ";
        State.MenuSecondLabel = "  DON'T  ";
        State.MenuIndent = 1;
    } else if (State.DeleteOldMark == "X" && State.DeleteAskMark == "*" && State.DeleteAsked == 0) {
        State.DeleteAsked = State.DeletePending = 1;
        question = "Delete " + State.ExeName + ".old ?";
        State.MenuFirstLabel = " DELETE ";
        State.MenuSecondLabel = "  KEEP  ";
        State.MenuIndent = 1;
    } else if (State.DelaySetting == "ASK" && State.ContinueAsked == 0) {
        State.ContinueAsked = State.ContinuePending = 1;
        question = "  Do you wish to continue ? ";
        column = workwindow::Left;
        State.MenuFirstLabel = " CONTINUE ";
        State.MenuSecondLabel = "   STOP   ";
        State.MenuIndent = 0;
    } else {
        return false;
    }
    Colours(0, 3);
    WriteAt(workwindow::Left, workwindow::MiddleRow, std::string(workwindow::Width, ' '));
    WriteAt(column, workwindow::MiddleRow, question);
    return true;
}

void DrawMenuLabels() {
    const int column = kLabelColumn + State.MenuIndent;
    // The chosen label white on black, the other black on light grey.
    const auto labelColours = [](bool chosen) { chosen ? Colours(15, 0) : Colours(0, 7); };
    labelColours(State.MenuChoice == 1);
    WriteAt(column, kFirstLabelRow, State.MenuFirstLabel.view());
    labelColours(State.MenuChoice == 2);
    WriteAt(column, kSecondLabelRow, State.MenuSecondLabel.view());
}

void RunMenu() {
    Colours(0, 7);
    for (int row = kMenuTop; row <= kMenuBottom; ++row) WriteAt(kMenuLeft, row, std::string(kMenuWidth, ' '));
    State.MenuChoice = 1;
    DrawMenuLabels();
    for (;;) {
        GotoXY(1, 1);
        State.MenuKey = ReadKey();
        if (State.MenuKey == Enter) return;
        if (State.MenuKey == kUpCode && State.MenuChoice == 2) {
            State.MenuChoice = 1;
            DrawMenuLabels();
        } else if (State.MenuKey == kDownCode && State.MenuChoice == 1) {
            State.MenuChoice = 2;
            DrawMenuLabels();
        }
    }
}

void RunCompressedProgram() {
    RunTargetProgram();
    if (State.ModeSetting == "slow ") PausePrompt();
    Colours(1, 1);
    ClrScr();
    DrawMainScreen();
}

void CarryOutAnswer() {
    if (State.ExecutePending == 1 && State.MenuChoice == 1)
        RunCompressedProgram();
    else if (State.DeletePending == 1 && State.MenuChoice == 1)
        EraseBackup();
    else if (State.ContinuePending == 1 && State.MenuChoice == 2)
        State.StopRequested = 1;
}

}  // namespace

void RunWorkwindowPrompt() {
    ShowPath();
    MeasureName();
    if (State.DelaySetting == "YES") State.DelaySeconds = 2;

    if (State.DelaySeconds != 0) {
        RunCountdown();
    } else if (PutQuestion()) {
        RunMenu();
        CarryOutAnswer();
    } else {
        State.WorkwindowActive = 0;
    }

    State.ExecutePending = State.DeletePending = State.ContinuePending = 0;
}
