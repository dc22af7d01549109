// One step of the workwindow during a batch: the path of the file just handled, then
// either the countdown between files or one yes/no question, whose answer is carried out.
#include <array>
#include <string>
#include <string_view>

#include "batch/launcher.h"
#include "control/program_state.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

constexpr char kEsc = 27;
constexpr char kEnter = 13;
constexpr char kUpCode = 72;    // second code of Up, also a typed 'H'
constexpr char kDownCode = 80;  // second code of Down, also a typed 'P'

// Offset of the question from column 50 by the length of the program's name, so that
// the question stands roughly centred in the workwindow.
constexpr std::array<Int16, 9> kQuestionIndent = {0, 6, 5, 4, 4, 3, 3, 2, 2};

void ShowPath() {
    TextBackground(3);
    Window(50, 10, 73, 18);
    GotoXY(1, 2);
    TextColor(15);
    WriteLn(State.TargetExe.view());
    Window(1, 1, 80, 25);
}

// Writes the name where the questions stand to learn its length, then wipes it.
void MeasureName() {
    GotoXY(60, 14);
    TextColor(0);
    Write(State.ExeName.view());
    int length = WhereX() - 60;
    State.QuestionIndent = (length >= 0 && length < static_cast<int>(kQuestionIndent.size())) ? kQuestionIndent[length] : 0;
    GotoXY(60, 14);
    TextColor(3);
    Write(std::string(9, ' '));
}

// ESC stops the batch; any other key is taken and dropped.
bool TakeCountdownKey() {
    State.CountdownKey = ReadKey();
    if (State.CountdownKey != kEsc) return false;
    State.StopRequested = 1;
    return true;
}

// Steps of 500 ms with a blinking "!"; keys are looked at only after a whole step.
void RunCountdown() {
    TextBackground(3);
    TextColor(0);
    WriteAt(53, 15, "Press ");
    TextColor(15);
    Write("ESC");
    TextColor(0);
    Write(" to Stop !");
    State.CountdownTicks = 0;
    for (;;) {
        GotoXY(1, 1);
        Delay(250);
        WriteAt(71, 15, " ");
        GotoXY(1, 1);
        Delay(250);
        WriteAt(71, 15, "!");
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
    int column = 50 + State.QuestionIndent;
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
        column = 48;
        State.MenuFirstLabel = " CONTINUE ";
        State.MenuSecondLabel = "   STOP   ";
        State.MenuIndent = 0;
    } else {
        return false;
    }
    TextBackground(3);
    TextColor(0);
    WriteAt(48, 14, std::string(28, ' '));
    WriteAt(column, 14, question);
    return true;
}

void DrawMenuLabels() {
    const int column = 57 + State.MenuIndent;
    if (State.MenuChoice == 1) { TextColor(15); TextBackground(0); } else { TextColor(0); TextBackground(7); }
    WriteAt(column, 16, State.MenuFirstLabel.view());
    if (State.MenuChoice == 2) { TextColor(15); TextBackground(0); } else { TextColor(0); TextBackground(7); }
    WriteAt(column, 17, State.MenuSecondLabel.view());
}

void RunMenu() {
    TextBackground(7);
    TextColor(0);
    for (int row = 15; row <= 18; ++row) WriteAt(55, row, std::string(14, ' '));
    State.MenuChoice = 1;
    DrawMenuLabels();
    for (;;) {
        GotoXY(1, 1);
        State.MenuKey = ReadKey();
        if (State.MenuKey == kEnter) return;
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
    TextBackground(1);
    TextColor(1);
    ClrScr();
    DrawMainScreen();
}

void CarryOutAnswer() {
    if (State.ExecutePending == 1 && State.MenuChoice == 1) RunCompressedProgram();
    else if (State.DeletePending == 1 && State.MenuChoice == 1) EraseBackup();
    else if (State.ContinuePending == 1 && State.MenuChoice == 2) State.StopRequested = 1;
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
