#include "errors/exit_handler.h"

#include <string_view>

#include "control/program_state.h"
#include "platform/console/crt.h"
#include "platform/console/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/runtime/dos_errors.h"
#include "screens/painting.h"

ExitProcedure SavedExitProc = nullptr;

namespace {

struct ErrorEntry {
    int code;
    std::string_view text;
};

constexpr ErrorEntry kErrorTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Bad drive request struct length"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector Not Found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
    {255, "Control-Break was pressed"},
};

// The plain line the terminal host writes to standard error once the screen is gone.
std::string ReportLine(int code) {
    // Code 152 gives "Error(152): Drive not ready"; a code without a text, such as 13, gives just
    // "Error(13)".
    std::string line = "Error(" + std::to_string(code) + ")";
    const std::string text = ErrorText(code);
    if (!text.empty()) line += ": " + text;
    return line;
}

}  // namespace

// Call it once: a second call would save ExitHandler as its own predecessor, and the chain would
// lead back to it.
void InstallExitHandler() {
    SavedExitProc = ExitProc;
    ExitProc = ExitHandler;
}

std::string ErrorText(int code) {
    for (const ErrorEntry& e : kErrorTexts)
        if (e.code == code) return std::string(e.text);
    return {};
}

// Both lines are centred on the frame's middle, column 40. "Error(201):" has 11 characters and
// fills columns 35 to 45; shorter codes start one column later. A text of 14 characters starts at
// (81 - 14) / 2 = 33.
void ShowErrorBox(int code) {
    Colours(15, 4);
    DrawFrame(18, 10, 62, 13);
    GotoXY(code >= 100 ? 35 : 36, 11);
    Write("Error(");
    Write(static_cast<long>(code));
    Write("):");
    const std::string text = ErrorText(code);
    GotoXY((81 - static_cast<int>(text.size())) / 2, 12);
    Write(text);
}

void ExitHandler() {
    const int code = ExitCode;
    // The handler's own writes and key wait must not start a second report: a break
    // already pending is dropped, and one arriving now reads as a key.
    platform::Keyboard().breakPending = false;
    platform::SetBreakChecking(false);
    if (code != 0) platform::SetReportAfterRestore(ReportLine(code));
    try {
        Colours(7, 0);
        ClrScr();
        if (code != 0) {
            ShowErrorBox(code);
            (void)ReadKey();
        }
    } catch (const ProgramEnd&) {
        // The console failed (the terminal is gone): nothing more can be shown.
    }
    platform::SetBreakChecking(true);

    Registers regs;
    regs.AX = 0;  // mouse driver reset
    Intr(0x33, regs);

    ExitProc = SavedExitProc;
    Halt(ExitStatus(code));
}

int ExitStatus(int code) {
    if (code == run_error::CtrlBreak) return 130;  // as a program ended by Ctrl-C on Linux
    if (code != 0) return 1;
    return State.Record.AnyFailure() ? 1 : 0;
}
