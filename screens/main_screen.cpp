// The banner with the block-letter title, its rise on the first drawing, the tag line,
// and the pause prompt.
#include <array>
#include <string>

#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

// Five lines of exactly 80 characters each; written one after another without line
// ends, each wraps the cursor to column 1 of the next row.
const std::array<std::string, 5>& BannerLines() {
    static const std::array<std::string, 5> lines = {
        " ╔════════════════════════════════════════════════════════════════════════════╗ "_cp437,
        " ║    ▀▀▀▀██▀    ▄█▀█▄    ██▀▀▀█▄   ██▄  ██   ▀▀██▀▀   ▀▀▀██▀▀▀   ██   ██     ║ "_cp437,
        " ║      ▄█▀     ██▄▄▄██   ██▀██▀    ██▀█▄██     ██        ██      ██▀▀▀██     ║ "_cp437,
        " ║    ▄██▄▄▄▄   ██   ██   ██  ▀█▄   ██  ▀██   ▄▄██▄▄      ██      ██   ██     ║ "_cp437,
        " ╚════════════════════════════════════════════════════════════════════════════╝ "_cp437,
    };
    return lines;
}

constexpr int kRiseSteps = 19;  // from rows 20-24 up to rows 1-5
constexpr unsigned kRiseStepMs = 12;

}  // namespace

void DrawMainScreen() {
    if (State.StopRequested == 0) Pause(200);
    State.StopRequested = 0;

    HidePointer();

    Colours(14, 3);
    GotoXY(1, State.BannerRow);
    for (const std::string& line : BannerLines()) Write(line);

    TextBackground(1);
    if (State.BannerRow == 20) {
        // Each DelLine takes row 1 away and pulls every row below up by one.
        GotoXY(1, 1);
        do {
            Inc(State.BannerScrollCount);
            DelLine();
            Delay(kRiseStepMs);
        } while (State.BannerScrollCount < kRiseSteps);
    }

    TextColor(15);
    GotoXY(4, 6);
    Write("- A quick user interface for Harvenko's Lzexe");
    TextColor(10);
    Write(" - by Orvask Tindel -");
}

void PausePrompt() {
    if (State.PromptHighlight == 1) TextColor(15);
    State.PromptHighlight = 0;
    WriteLn();
    Write("Press Anykey to continue...");
    (void)ReadKey();
}
