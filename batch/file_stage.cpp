// The file stage of a pass: every *.exe of the directory just listed is announced,
// compressed, moved back into its own place and followed up as the options say.
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "control/config.h"
#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "screens/screens.h"

namespace {

// Programs that are never compressed: this one, the compressor, and system tools that
// must stay as they are.
constexpr std::array<std::string_view, 7> kSkipList = {
    "zarnith", "lzexe", "xmover", "setver", "scandisk", "fdisk", "smartdrv"};

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool OnSkipList(std::string_view baseName) {
    for (std::string_view name : kSkipList) {
        if (SameLetters(baseName, name)) return true;
    }
    return false;
}

// The directory being processed, as DOS names it: drive, ":\", CurrentDir.
std::string CurrentDirPath() { return std::string(1, State.DriveLetter) + ":\\" + State.CurrentDir.str(); }

bool PlainFileExists(std::string_view path) { return !FSearch(path, "").empty(); }

void Announce(std::string_view foundName) {
    MouseHide();
    TextBackground(1);
    TextColor(14);
    ClrScr();
    TextBackground(2);
    TextColor(15);
    Write(" Starting LzExe : Compressing ");
    Write(foundName);
    WriteLn(" ..... ");
    WriteLn();
    TextBackground(1);
    TextColor(14);
    GotoXY(1, 2);  // the compressor's own report follows from here
}

// Moves the compressed program, which the compressor leaves in the current directory
// under the found name, back to the file's own path. Rename never replaces a file, so an
// untouched original at the target always stays. The move counts as done when a program
// stands at the target afterwards; when the current directory is the file's own
// directory the compressor has already put it there. Anything else leaves the ".old"
// backup as the only copy in the file's directory, and it is then kept.
void MoveBack(std::string_view foundName, bool nameTakenBefore) {
    State.MoveTarget = CurrentDirPath() + std::string(foundName);
    Close(State.MoveFile);
    ClearIOResult();
    Assign(State.MoveFile, foundName);
    ClearIOResult();
    Rename(State.MoveFile, State.MoveTarget);
    const bool renamed = IOResult() == 0;

    // A file of that name that stood in the current directory before the compressor ran
    // may be what was just moved, and not the compressed program.
    const bool suspect = renamed && nameTakenBefore;
    State.BackupIsOnlyCopy = (!PlainFileExists(State.MoveTarget) || suspect) ? 1 : 0;
}

}  // namespace

void RunFileStage() {
    FindFirst(CurrentDirPath() + "*.exe", Archive, State.DirInfo);
    while (DosError == 0) {
        const std::string foundName = State.DirInfo.Name.str();
        State.BackupIsOnlyCopy = 0;
        State.TargetExe = CurrentDirPath() + foundName;
        FSplit(State.TargetExe, State.ExeDir, State.ExeName, State.ExeExt);
        State.BaseName = State.ExeName;

        Announce(foundName);
        State.WorkwindowActive = 1;

        if (!OnSkipList(State.BaseName)) {
            const bool nameTakenBefore = PlainFileExists(foundName);
            ShowProgress(State.TargetExe.view());
            LaunchProgram(State.CompressorCommand, State.TargetExe, PathOrigin::NamedByUser);
            State.PromptHighlight = 1;
            if (State.ModeSetting == "slow ") PausePrompt();
            MouseShow();
            TextBackground(1);
            TextColor(1);
            ClrScr();
            MoveBack(foundName, nameTakenBefore);
        }

        State.ExecuteAsked = State.DeleteAsked = State.ContinueAsked = 0;
        State.ExecutePending = State.DeletePending = State.ContinuePending = 0;

        if (!(State.DeleteOldMark == " " && State.ExecuteMark == " " && State.DelaySetting == "NO ")) {
            DrawMainScreen();
            DrawOptionsPanel();  // runs the workwindow while WorkwindowActive is 1
            if (State.StopRequested == 1) return;

            if (State.ExecuteMark == "X" && State.ExecuteAutoMark == "*" && State.MenuChoice == 1) {
                TextBackground(0);
                TextColor(7);
                ClrScr();
                LaunchProgram(State.TargetExe, State.RunArguments);
                if (State.ModeSetting == "slow ") PausePrompt();
            }
            if (State.DeleteOldMark == "X" && State.DeleteAutoMark == "*" && State.BackupIsOnlyCopy == 0) {
                Close(State.OldFile);
                ClearIOResult();
                Assign(State.OldFile, State.ExeDir + State.ExeName + ".old");
                Erase(State.OldFile);
                ClearIOResult();
            }
        }
        FindNext(State.DirInfo);
    }
}
