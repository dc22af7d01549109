// The options screen below the banner: the Drive, Delay and Mode fields, the Options box,
// the Workwindow and the START WORKING button, painted from the program state.
#include <string>
#include <string_view>

#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

// A stage of the first drawing after start is followed by a short pause.
void FirstDrawingPause() {
    GotoXY(1, 1);
    if (State.BannerRow == 20) Delay(100);
}

// Removes what the drop-down lists and the pressed button may have left behind.
void BlankLeftovers() {
    TextBackground(1);
    WriteAt(12, 10, std::string(5, ' '));
    WriteAt(12, 12, std::string(7, ' '));
    WriteAt(14, 13, std::string(5, ' '));
    TextColor(1);
    WriteAt(50, 23, std::string(21, ' '));
}

void DrawFields() {
    Colours(0, 7);
    WriteAt(4, 9, " Drive:      ▼"_cp437);
    Colours(15, 2);
    WriteAt(12, 9, "│ "_cp437 + State.DriveLetter + " │"_cp437);
    Colours(0, 7);
    WriteAt(4, 11, " Delay:        ▼"_cp437);
    Colours(15, 2);
    WriteAt(12, 11, "│ "_cp437 + State.DelaySetting.str() + " │"_cp437);
    Colours(0, 7);
    WriteAt(24, 9, " Mode: ");
    Colours(15, 2);
    WriteAt(24, 10, " " + State.ModeSetting.str() + " ");
}

// One line of the Options box with its mark in yellow between the brackets.
void MarkLine(int row, std::string_view open, const ShortString<1>& mark, std::string_view rest) {
    TextColor(15);
    WriteAt(4, row, open);
    TextColor(14);
    Write(mark.view());
    TextColor(15);
    Write(rest);
}

void DrawOptionsBox() {
    Colours(0, 7);
    WriteAt(4, 13, " Options: ");
    Colours(15, 3);
    WriteAt(4, 14, "┌──────────────────────────┐"_cp437);
    MarkLine(15, "│["_cp437, State.DeleteOldMark, "] Delete .old Files     │"_cp437);
    WriteAt(4, 16, "│                          │"_cp437);
    MarkLine(17, "│("_cp437, State.DeleteAskMark, ") Ask                   │"_cp437);
    MarkLine(18, "│("_cp437, State.DeleteAutoMark, ") Delete Automatically  │"_cp437);
    WriteAt(4, 19, "├──────────────────────────┤"_cp437);
    MarkLine(20, "│["_cp437, State.ExecuteMark, "] Execute compressed    │"_cp437);
    WriteAt(4, 21, "│            .exe Files    │"_cp437);
    MarkLine(22, "│("_cp437, State.ExecuteAskMark, ") Ask                   │"_cp437);
    MarkLine(23, "│("_cp437, State.ExecuteAutoMark, ") Execute Automatically │"_cp437);
    WriteAt(4, 24, "└──────────────────────────┘"_cp437);
}

void DrawBlankWorkwindow() {
    Colours(0, 7);
    WriteAt(workwindow::Left, workwindow::LabelRow, " Workwindow: ");
    TextBackground(3);
    for (int row = workwindow::Top; row <= workwindow::Bottom; ++row)
        WriteAt(workwindow::Left, row, std::string(workwindow::Width, ' '));
}

}  // namespace

// Raised: white top and left edges, black label, right and bottom edges. Pressed: the
// edge colours swapped and the label one column to the right.
void DrawStartButton(bool pressed) {
    const int topLeft = pressed ? 0 : 15;
    const int bottomRight = pressed ? 15 : 0;
    std::string rule;
    for (int i = 0; i < 21; ++i) rule += "─"_cp437;
    Colours(topLeft, 7);
    WriteAt(48, 22, " ┌"_cp437 + rule + "  ");
    WriteAt(48, 23, " │"_cp437 + std::string(23, ' '));
    WriteAt(48, 24, " └"_cp437 + std::string(23, ' '));
    TextColor(0);
    WriteAt(pressed ? 55 : 54, 23, "START WORKING");
    TextColor(bottomRight);
    WriteAt(71, 22, "┐ "_cp437);
    WriteAt(71, 23, "│ "_cp437);
    WriteAt(50, 24, rule + "┘ "_cp437);
}

void DrawOptionsPanel() {
    for (;;) {
        HidePointer();

        // The cursor rests on a cyan-on-cyan cell at (1, 1), out of sight.
        Colours(3, 3);
        WriteAt(1, 1, "▄"_cp437);
        FirstDrawingPause();

        BlankLeftovers();
        DrawFields();
        DrawOptionsBox();
        FirstDrawingPause();

        DrawBlankWorkwindow();
        if (State.WorkwindowActive != 1) break;
        // One step of the workwindow per call, each on a freshly painted panel.
        RunWorkwindowPrompt();
    }

    WriteAt(workwindow::Left, workwindow::MiddleRow, "          INACTIVE          ");
    FirstDrawingPause();

    DrawStartButton(false);
    MouseShow();

    GotoXY(1, 1);
    if (State.StartRequested == 1) Delay(100);
}
