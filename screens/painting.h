// The small moves every painter makes: colours, the pointer, text at a place, a pause and
// the double-line frame.
#pragma once
#include <string>
#include <string_view>

#include "input/mouse.h"
#include "platform/console/crt.h"

// Where the workwindow stands on the options panel: its label row, then its inside of
// columns 48 to 75 and rows 10 to 19, whose middle row carries INACTIVE, the questions and
// (with the row above it) the drive warning.
namespace workwindow {
constexpr int Left = 48, Width = 28;
constexpr int LabelRow = 9, Top = 10, Bottom = 19;
constexpr int MiddleRow = 14;
}  // namespace workwindow

// Text colour and background in one step.
inline void Colours(int text, int background) {
    TextColor(text);
    TextBackground(background);
}

// Hides the pointer while a painter draws: shown first, so that the hide always takes it
// off the screen whatever the driver's counter was. MouseShow brings it back afterwards.
inline void HidePointer() {
    MouseShow();
    MouseHide();
}

// Writes text from a screen position on.
inline void WriteAt(int column, int row, std::string_view text) {
    GotoXY(column, row);
    Write(text);
}

// A pause: the cursor parked in the top-left corner, then the delay.
inline void Pause(unsigned ms) {
    GotoXY(1, 1);
    Delay(ms);
}

// The double-line frame of the about box and the error box, from (x1, y1) to (x2, y2)
// inclusive, in the colours set now: every cell blanked, then the corners, then the
// edges, one cell at a time. Its writes are checked as the caller's are (the exit handler
// has turned break checking off for its error box).
inline void DrawFrame(int x1, int y1, int x2, int y2) {
    // Top-left, top-right, bottom-left, bottom-right, horizontal, vertical.
    static const std::string frame = "╔╗╚╝═║"_cp437;
    const auto put = [](int x, int y, char c) { WriteAt(x, y, std::string_view(&c, 1)); };
    for (int x = x1; x <= x2; ++x)
        for (int y = y1; y <= y2; ++y) put(x, y, ' ');
    put(x1, y1, frame[0]);
    put(x2, y1, frame[1]);
    put(x1, y2, frame[2]);
    put(x2, y2, frame[3]);
    for (int x = x1 + 1; x <= x2 - 1; ++x) {
        put(x, y1, frame[4]);
        put(x, y2, frame[4]);
    }
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        put(x1, y, frame[5]);
        put(x2, y, frame[5]);
    }
}
