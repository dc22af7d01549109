#include <string>

#include "batch/launcher.h"

#include "batch/file_journal.h"
#include "control/io_result.h"
#include "control/program_state.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/short_string.h"

namespace {

// What DOS means by the code it gives when a program cannot be started.
std::string DosErrorText(int code) {
    switch (code) {
        case dos_error::FileNotFound: return "  File not found";
        case dos_error::PathNotFound: return "  Path not found";
        case dos_error::AccessDenied: return "  Access denied";
        case dos_error::InvalidHandle: return "  Invalid handle";
        case dos_error::NotEnoughMemory: return "  Not enough memory";
        case dos_error::InvalidEnvironment: return "  Invalid environment";
        case dos_error::InvalidFormat: return "  Invalid format";
        case dos_error::NoMoreFiles: return "  No more files";
        default: return "  Unknown error " + std::to_string(code);
    }
}

}  // namespace

void LaunchProgram(std::string_view program, std::string_view arguments, PathOrigin origin) {
    const ShortString<255> path(program);
    const ShortString<255> args(arguments);

    // The second SwapVectors undoes the first, so the pair must stay balanced around Exec.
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
    // A backup DOS does not erase (read-only, or in a read-only folder) stays, and the
    // summary names it. BackupIsOnlyCopy 0 means the program in hand was packed: its
    // record is the last one.
    const int result = IOResult();
    if (result == 0) JournalBackupDeleted();
    if (State.Record.programs.empty()) return;
    ProgramRecord& record = State.Record.programs.back();
    if (result == 0) {
        record.fate = BackupFate::Deleted;
    } else if (result != dos_error::FileNotFound) {
        record.fate = BackupFate::NotDeleted;
        record.fateDetail = result == dos_error::AccessDenied ? "read-only" : "DOS error " + std::to_string(result);
    }
}
