// The about box: a framed box with a shadow that grows in four stages, the title lines,
// then the free space of the chosen drive, when it was chosen and now.
#include <string>
#include <string_view>

#include "control/free_space.h"
#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

std::string Repeat(std::string_view glyph, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += glyph;
    return out;
}

// The shadow lies two columns right of and one row below the box, drawn in black so
// that the full blocks show black on the light grey background.
void DrawShadow(int left, int top, int width, int height) {
    TextColor(0);
    for (int row = top + 1; row < top + height; ++row) WriteAt(left + width, row, "██"_cp437);
    WriteAt(left + 2, top + height, Repeat("█"_cp437, width));
}

void DrawEmptyBox(int left, int top, int width, int height) {
    TextColor(15);
    DrawFrame(left, top, left + width - 1, top + height - 1);
    DrawShadow(left, top, width, height);
}

void DrawFigureLine(int row, std::string_view label, Int32 figure) {
    WriteAt(26, row, std::string(21, ' ') + "Kbytes ");
    WriteAt(26, row, label);
    Write(static_cast<long>(figure));
}

}  // namespace

void ShowAboutBox() {
    Colours(15, 7);

    DrawEmptyBox(33, 14, 12, 2);
    Pause(90);
    DrawEmptyBox(31, 13, 18, 4);
    Pause(90);
    DrawEmptyBox(28, 12, 24, 6);
    Pause(90);

    TextColor(15);
    DrawFrame(25, 12, 54, 17);
    WriteAt(26, 13, "        Zarnith v1.0        ");
    WriteAt(26, 14, "      by Orvask Tindel      ");
    WriteAt(26, 16, "          2000-9-21         ");
    DrawShadow(25, 12, 30, 6);
    Pause(100);
    Delay(1400);

    State.CurrentFreeKB = FreeKilobytes(State.DriveNumber);

    HidePointer();
    // Black on light grey, the colours the last shadow left.
    WriteAt(26, 13, std::string("    Freespace on drive ") + State.DriveLetter + ":   ");
    DrawFigureLine(14, " Initial : ", State.InitialFreeKB);
    DrawFigureLine(15, " Current : ", State.CurrentFreeKB);
    WriteAt(26, 16, std::string(28, ' '));
    MouseShow();
}
