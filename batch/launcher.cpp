#include <string>

#include "batch/launcher.h"
#include "control/config.h"
#include "control/program_state.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/short_string.h"

namespace {

// What DOS means by the code it gives when a program cannot be started.
std::string DosErrorText(int code) {
    switch (code) {
        case 2: return "  File not found";
        case 3: return "  Path not found";
        case 5: return "  Access denied";
        case 6: return "  Invalid handle";
        case 8: return "  Not enough memory";
        case 10: return "  Invalid environment";
        case 11: return "  Invalid format";
        case 18: return "  No more files";
        default: return "  Unknown error " + std::to_string(code);
    }
}

}  // namespace

void LaunchProgram(std::string_view program, std::string_view arguments, PathOrigin origin) {
    const ShortString<255> path(program);
    const ShortString<255> args(arguments);

    SwapVectors();
    Exec(path, args, origin);
    SwapVectors();
    if (DosError != 0) ShowLaunchError(DosError);
}

void ShowLaunchError(int code) {
    TextColor(7);
    TextBackground(0);
    ClrScr();
    GotoXY(8, 1);
    Write("Execution was not successful because DosError nr.");
    Write(static_cast<long>(code));
    Write(" has occured:");
    TextColor(15);
    GotoXY(28, 2);
    Write(DosErrorText(code));
    (void)ReadKey();
    TextColor(7);
    TextBackground(0);
    ClrScr();
}

std::string DriveRootPath() { return std::string(1, State.DriveLetter) + ":\\"; }

std::string CurrentDirPath() { return DriveRootPath() + State.CurrentDir.str(); }

void RunTargetProgram() {
    TextBackground(0);
    TextColor(7);
    ClrScr();
    LaunchProgram(State.TargetExe.view(), State.RunArguments.view());
}

void EraseBackup() {
    if (State.BackupIsOnlyCopy == 1) return;
    Close(State.OldFile);
    ClearIOResult();
    Assign(State.OldFile, State.ExeDir + State.ExeName + ".old");
    Erase(State.OldFile);
    ClearIOResult();
}
