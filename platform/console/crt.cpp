#include "platform/console/crt.h"

#include <cstdio>

#include "platform/console/host.h"
#include "platform/console/keyboard.h"
#include "platform/console/mouse_driver.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

namespace platform {

namespace {
ScreenBuffer console;
KeyboardBuffer keyboard;
MouseDriver mouse;
Host* host = nullptr;
bool breakChecking = true;
// Polling loops idle, timed steps do not: a poll that finds nothing waits briefly for input
// only when the call before it was also an empty poll, so a loop of polls costs no CPU
// while a look at the keyboard right after a delay or a write never lengthens a pause.
bool lastCallWasEmptyPoll = false;
int filesStarted = 0;  // programs whose compression has begun, for ShowProgress
}  // namespace

ScreenBuffer& Console() { return console; }
KeyboardBuffer& Keyboard() { return keyboard; }
MouseDriver& Mouse() { return mouse; }

Host& CurrentHost() {
    if (host == nullptr) {
        std::fputs("zarnith: no host platform is set\n", stderr);
        std::abort();
    }
    return *host;
}
void SetHost(Host* h) { host = h; }

void ResetConsole() {
    lastCallWasEmptyPoll = false;
    console = ScreenBuffer();
    keyboard = KeyboardBuffer();
    mouse = MouseDriver();
    breakChecking = true;
    filesStarted = 0;
}

void SetBreakChecking(bool on) { breakChecking = on; }

bool IdleIfPollingAgain() {
    bool again = lastCallWasEmptyPoll;
    lastCallWasEmptyPoll = true;
    if (again) host->IdleWait();
    return again;
}

void NoteActivity() { lastCallWasEmptyPoll = false; }

void DeliverKeys(std::string_view codes) {
    for (std::size_t i = 0; i < codes.size();) {
        const std::size_t n = codes[i] == 0 && i + 1 < codes.size() ? 2 : 1;
        const std::string_view key = codes.substr(i, n);
        if (!mouse.TakePointerKey(key)) keyboard.PushAll(key);
        i += n;
    }
}

void CheckBreak() {
    if (!keyboard.breakPending) return;
    keyboard.breakPending = false;
    if (!breakChecking) {
        keyboard.Push(key::CtrlBreak);
        return;
    }
    keyboard.Clear();
    console.Write("^C\r\n");
    RunError(run_error::CtrlBreak);
}

}  // namespace platform

using platform::Console;
using platform::CurrentHost;
using platform::Keyboard;

std::uint8_t& TextAttr() { return Console().textAttr; }

void TextColor(int color) { TextAttr() = static_cast<std::uint8_t>((TextAttr() & 0x70) | (color & 0x0F)); }

void TextBackground(int color) { TextAttr() = static_cast<std::uint8_t>((TextAttr() & 0x8F) | ((color & 0x07) << 4)); }

void Window(int x1, int y1, int x2, int y2) { Console().SetWindow(x1, y1, x2, y2); }
void GotoXY(int column, int row) { Console().GotoXY(column, row); }
int WhereX() { return Console().WhereX(); }
int WhereY() { return Console().WhereY(); }
void ClrScr() { Console().ClrScr(); }
void DelLine() { Console().DelLine(); }

void Write(std::string_view bytes) {
    platform::NoteActivity();
    int bells = Console().Write(bytes);
    for (int i = 0; i < bells; ++i) CurrentHost().Bell();
    CurrentHost().CheckOutput();
    CurrentHost().PumpInput();
    platform::CheckBreak();
}

void ShowProgress(std::string_view file) {
    int done = platform::filesStarted++;
    CurrentHost().ShowProgress("Zarnith: " + std::string(file) + " (" + std::to_string(done) + " done)");
}

void EndProgress() {
    platform::filesStarted = 0;
    CurrentHost().ShowProgress("");
}

void Write(char c) { Write(std::string_view(&c, 1)); }
void Write(int number) { Write(static_cast<long>(number)); }
void Write(long number) { Write(std::to_string(number)); }

void WriteLn(std::string_view bytes) {
    std::string line(bytes);
    line += "\r\n";
    Write(line);
}

bool KeyPressed() {
    CurrentHost().PumpInput();
    CurrentHost().SettleInput();
    platform::CheckBreak();
    if (Keyboard().Empty() && platform::IdleIfPollingAgain()) platform::CheckBreak();
    bool waiting = !Keyboard().Empty();
    if (waiting) platform::NoteActivity();
    return waiting;
}

char ReadKey() {
    platform::NoteActivity();
    platform::Host& host = CurrentHost();
    host.PumpInput();
    platform::CheckBreak();
    while (Keyboard().Empty()) {
        platform::Mouse().LeavePolling();
        host.WaitForInput(UINT64_MAX);
        platform::CheckBreak();
    }
    return static_cast<char>(Keyboard().Pop());
}

std::string ReadLine(std::size_t maxChars) {
    std::string line;
    for (;;) {
        char key = ReadKey();
        switch (key) {
            case platform::key::Enter: Write("\r\n"); return line.substr(0, maxChars);
            case platform::key::Backspace:
                if (!line.empty()) {
                    line.pop_back();
                    Write("\b \b");
                }
                break;
            case platform::key::Esc:
                while (!line.empty()) {
                    line.pop_back();
                    Write("\b \b");
                }
                break;
            case 0:
                (void)ReadKey();  // an extended key has no place in a typed line
                break;
            default:
                if (static_cast<unsigned char>(key) >= 32 && line.size() < 255) {
                    line.push_back(key);
                    Write(std::string_view(&key, 1));
                }
                break;
        }
    }
}

void Delay(unsigned ms) {
    platform::NoteActivity();
    if (ms == 0) return;
    platform::Mouse().LeavePolling();
    CurrentHost().Delay(ms);
}

void Sound(unsigned hz) {
    if (hz <= 18) return;
    CurrentHost().Sound(hz);
}

void NoSound() { CurrentHost().NoSound(); }
