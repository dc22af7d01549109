// A small program on the terminal host for the terminal's end-to-end tests: a known
// frame, then a loop that shows the DOS codes of the keys read and the mouse state.
//
// ZARNITH_PROBE selects what it does:
//   (unset)  the frame and the loop. Keys: 'q' ends with ExitCode 7, 'd' waits 500 ms
//            ("Delaying" ... "Done"), 'a' aborts, 'f' throws, 'r' ends with a run-time
//            error and a report for after the restore.
//            Row 22 shows the mouse state, row 23 how many left presses were seen.
//   keys     the frame and the same loop without reading the mouse.
//   poll     nothing but KeyPressed polls until a key comes, then ends.
//   onecell  each key is written into the one cell (40, 12).
//   screens  the frame; the first key clears the screen in blue, the second draws the
//            banner with its rise, 'q' ends.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "control/program_state.h"
#include "platform/console/crt.h"
#include "platform/console/mouse_driver.h"
#include "platform/runtime/exit_chain.h"
#include "platform/terminal/terminal_main.h"
#include "screens/screens.h"

namespace {

void DrawFrame() {
    TextBackground(1);
    TextColor(14);
    ClrScr();
    GotoXY(1, 1);
    Write("Probe");
    TextBackground(0);
    TextColor(3);
    GotoXY(10, 3);
    Write("╔══╗"_cp437);
    GotoXY(10, 4);
    Write("║"_cp437);
    TextColor(15);
    Write("ab");
    TextColor(3);
    Write("║"_cp437);
    GotoXY(10, 5);
    Write("╚══╝"_cp437);
    TextBackground(6);
    TextColor(4);
    GotoXY(20, 4);
    Write("█▄▀░"_cp437);
    TextBackground(1);
    TextColor(15);
    GotoXY(1, 20);
    Write("Keys:");
}

void ShowMouse(int buttons, int x, int y) {
    GotoXY(1, 22);
    Write("Mouse " + std::to_string(buttons) + " " + std::to_string(x) + " " + std::to_string(y) + "    ");
}

void Loop(bool readMouse) {
    DrawFrame();
    platform::Mouse().Show();
    std::string codes;
    std::int16_t lastButtons = -1, lastX = -1, lastY = -1;
    int presses = 0;
    for (;;) {
        if (readMouse) {
            std::int16_t b, x, y;
            platform::Mouse().GetState(b, x, y);
            if (b != lastButtons || x != lastX || y != lastY) {
                if (b == 1 && lastButtons != 1) ++presses;
                GotoXY(1, 23);
                Write("Presses: " + std::to_string(presses));
                ShowMouse(b, x, y);
                lastButtons = b, lastX = x, lastY = y;
            }
        }
        if (readMouse && !KeyPressed()) continue;
        char key = ReadKey();
        codes += " " + std::to_string(static_cast<unsigned char>(key));
        GotoXY(6, 20);
        Write(codes);
        switch (key) {
            case 'q': Halt(7);
            case 'a': std::abort();
            case 'f': throw std::logic_error("ProbeStep is not built yet");
            case 'r': platform::SetReportAfterRestore("Runtime error 204 in the probe"); RunError(204);
            case 'd':
                GotoXY(1, 21);
                Write("Delaying");
                Delay(500);
                GotoXY(1, 21);
                Write("Done    ");
                break;
            default: break;
        }
    }
}

void FrameAndLoop() { Loop(true); }
void KeysOnly() { Loop(false); }

void PollOnly() {
    while (!KeyPressed()) {}
    (void)ReadKey();
}

void OneCell() {
    DrawFrame();
    for (;;) {
        char key = ReadKey();
        if (key == 'q') Halt(0);
        GotoXY(40, 12);
        Write(std::string(1, key));
    }
}

void Screens() {
    DrawFrame();
    (void)ReadKey();
    TextBackground(1);
    TextColor(1);
    ClrScr();
    (void)ReadKey();
    State.BannerRow = 20;
    DrawMainScreen();
    while (ReadKey() != 'q') {}
}

}  // namespace

int main() {
    const char* mode = std::getenv("ZARNITH_PROBE");
    std::string m = mode ? mode : "";
    if (m == "poll") return RunOnTerminal(PollOnly);
    if (m == "keys") return RunOnTerminal(KeysOnly);
    if (m == "onecell") return RunOnTerminal(OneCell);
    if (m == "screens") return RunOnTerminal(Screens);
    return RunOnTerminal(FrameAndLoop);
}
