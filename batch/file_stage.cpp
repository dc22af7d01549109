// The file stage of a pass: every *.exe of the directory just listed is announced,
// compressed, moved back into its own place and followed up as the options say.
//
// No program is ever lost or misplaced, whatever the compressor does: a program is given
// to it only when nothing of its own name stands in the way (in the current folder or as
// its NAME.old); its exit code and its result are looked at; a failed compression puts
// the original back and removes only the compressor's own leftover; the result is moved
// back without ever replacing a file; and the NAME.old is erased only when the packed
// program stands in place (BackupIsOnlyCopy).
#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "batch/run_log.h"
#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/host_files.h"
#include "platform/runtime/content_hash.h"
#include "platform/runtime/dos_errors.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

namespace files = platform::files;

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

bool ProducedByThisRun(const files::FileFacts& file) {
    if (!file.id.valid) return false;
    for (const auto& made : State.Record.produced)
        if (made.id == file.id && made.size == file.size) return true;
    return false;
}

std::string BackupPath() { return State.ExeDir + State.ExeName + ".old"; }

// Whether the program is given to the compressor, or why not.
enum class Verdict { Compress, Skip };
struct Decision {
    Verdict verdict = Verdict::Compress;
    SkipReason reason = SkipReason::SkipList;
    bool inOwnFolder = false;  // the current folder is the program's own folder
    files::FileFacts original;  // the program as it stands now, with its first bytes
};

Decision Decide(std::string_view foundName) {
    Decision d;
    auto skip = [&](SkipReason reason) {
        d.verdict = Verdict::Skip;
        d.reason = reason;
        return d;
    };
    if (OnSkipList(State.BaseName)) return skip(SkipReason::SkipList);
    d.original = files::Examine(State.TargetExe, true);
    if (ProducedByThisRun(d.original)) return skip(SkipReason::Produced);
    if (files::HostNameTaken(BackupPath())) return skip(SkipReason::BackupPresent);
    const files::FileId ownFolder = files::FolderId(State.ExeDir);
    d.inOwnFolder = ownFolder.valid && ownFolder == files::CurrentFolder();
    if (!d.inOwnFolder) {
        // A folder of that name only makes the compressor fail; any other entry, a link
        // included, would take its result.
        const files::FileFacts namesake = files::Examine(foundName);
        if (namesake.exists ? !namesake.directory : files::HostNameTaken(foundName)) return skip(SkipReason::Namesake);
    }
    return d;
}

std::uint16_t Word(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

bool IsDosProgram(const std::string& head) { return head.starts_with("MZ") || head.starts_with("ZM"); }

// Whether what the compressor left is a program of the original's kind: a DOS program
// whose file holds at least the length its MZ header declares, or for a host program
// one that begins as the original did.
bool LooksPacked(const files::FileFacts& result, const files::FileFacts& original) {
    if (result.size <= 0 || result.directory) return false;
    if (!IsDosProgram(original.head) && original.head.size() >= 4) return result.head.starts_with(original.head.substr(0, 4));
    if (!IsDosProgram(result.head) || result.head.size() < 6) return false;
    const std::int64_t lastPage = Word(result.head, 2), pages = Word(result.head, 4);
    if (pages == 0 || lastPage > 511) return false;
    const std::int64_t declared = (pages - 1) * 512 + (lastPage == 0 ? 512 : lastPage);
    return result.size >= declared;
}

// A failed compression: the compressor's leftover in the current folder goes (never the
// file that stood there before), and the original is put back under its own name when
// that name is free. Nothing is moved in and the backup is kept.
void Undo(std::string_view foundName, const files::FileFacts& before, const files::FileFacts& original,
          const files::FileFacts& result) {
    if (result.exists && !result.directory && result.id != before.id && result.id != original.id)
        (void)files::RemoveIfSame(foundName, result.id);
    const files::FileFacts backup = files::Examine(BackupPath());
    if (backup.exists && !backup.directory && !files::Examine(State.TargetExe).exists) {
        files::FileId moved;
        (void)files::MoveNoReplace(BackupPath(), State.TargetExe, original.hostPath.substr(original.hostPath.rfind('/') + 1),
                                   moved);
    }
}

// The backup's DOS path with its name as the host spells it (LZEXE writes NAME.OLD).
std::string BackupShown(const files::FileFacts& backup) {
    return std::string(State.ExeDir.view()) + backup.hostPath.substr(backup.hostPath.rfind('/') + 1);
}

// Why a result was not taken, for the log and the summary.
std::string WhyNotTaken(std::uint16_t exitCode, bool newResult, const files::FileFacts& result) {
    if (exitCode > 0xFF) return "it was ended from outside (a signal)";
    if (exitCode != 0) return "exit code " + std::to_string(exitCode);
    if (!newResult) return "no result";
    if (result.size <= 0) return "an empty result";
    return "the result is no program or shorter than its header says";
}

// Runs the compressor on the program and puts its result in place, noting in `record` how
// it ended. BackupIsOnlyCopy is 0 afterwards only when the packed program stands at the
// program's own path.
void Compress(std::string_view foundName, const files::FileFacts& original, bool inOwnFolder, ProgramRecord& record) {
    const files::FileFacts before = files::Examine(foundName);  // in the current folder
    const std::string hostName = original.hostPath.substr(original.hostPath.rfind('/') + 1);
    record.bytesBefore = original.size;
    record.hashBefore = platform::HashOfFile(original.hostPath);

    ShowProgress(State.TargetExe.view());
    const auto started = std::chrono::steady_clock::now();
    LaunchProgram(State.CompressorCommand, State.TargetExe, PathOrigin::NamedByUser);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int launchError = DosError;
    const std::uint16_t exitCode = DosExitCode();
    const ExecEnding ending = LastExecEnding();
    if (launchError == 0 && ending == ExecEnding::OnItsOwn && exitCode <= 0xFF) record.exitCode = exitCode;
    // Taken before a leftover goes: a compressor that filled the disk may have freed it again.
    const bool room = files::CurrentFolderHasRoomFor(original.size);

    State.PromptHighlight = 1;
    if (State.ModeSetting == "slow ") PausePrompt();
    MouseShow();
    Colours(1, 1);
    ClrScr();

    State.MoveTarget = State.TargetExe;
    const files::FileFacts result = files::Examine(foundName, true);
    const bool newResult = result.exists && result.id != original.id && (!before.exists || result.id != before.id);
    if (launchError != 0 || exitCode != 0 || !newResult || !LooksPacked(result, original)) {
        const files::FileFacts now = files::Examine(State.TargetExe);
        const bool untouched = now.id == original.id && !files::Examine(BackupPath()).exists && !newResult;
        Undo(foundName, before, original, result);
        const bool putBack = files::Examine(State.TargetExe).id == original.id;
        const std::string where = putBack ? "original in place" : "original left as " + BackupShown(files::Examine(BackupPath()));
        if (launchError != 0) {
            record.outcome = Outcome::Failed;
            record.detail = "the compressor could not be started (DOS error " + std::to_string(launchError) + ")";
        } else if (ending == ExecEnding::Interrupted) {
            record.outcome = Outcome::Stopped;
            record.detail = where;
        } else if (ending == ExecEnding::TimedOut) {
            record.outcome = Outcome::TimedOut;
            record.detail = where;
        } else if (!room) {
            record.outcome = Outcome::DiskFull;
            record.detail = "the current folder's disk has no room for the result; " + where;
        } else if (untouched) {
            record.outcome = Outcome::Refused;
            record.detail = exitCode != 0 ? WhyNotTaken(exitCode, newResult, result) : "nothing done";
        } else {
            record.outcome = Outcome::Failed;
            record.detail = WhyNotTaken(exitCode, newResult, result) + "; " + where;
        }
        return;
    }

    files::FileId placed = result.id;
    bool inPlace = inOwnFolder;  // the compressor wrote it where it belongs
    int moveError = 0;
    if (!inOwnFolder) inPlace = (moveError = files::MoveNoReplace(foundName, State.MoveTarget, hostName, placed)) == 0;
    // A program stands at the target only when it is the very file that was moved.
    const files::FileFacts placedFacts = files::Examine(State.MoveTarget);
    inPlace = inPlace && placedFacts.id == placed;
    State.Record.produced.push_back({placed, result.size});
    const files::FileFacts backup = files::Examine(BackupPath());
    if (backup.exists && !backup.directory) {
        record.backup = BackupShown(backup);
        record.backupHost = backup.hostPath;
        record.fate = BackupFate::Kept;
    }
    record.bytesAfter = result.size;
    if (!inPlace) {
        record.outcome = moveError == run_error::DiskWrite ? Outcome::DiskFull : Outcome::NotMovedBack;
        record.detail = "moving it back failed: the packed copy stays in the current folder, the original as " +
                        (record.backup.empty() ? BackupPath() : record.backup);
        record.hashAfter = platform::HashOfFile(result.hostPath);
        return;
    }
    State.BackupIsOnlyCopy = 0;
    record.outcome = Outcome::Packed;
    record.hashAfter = platform::HashOfFile(placedFacts.hostPath);
}

// A new record for the program in hand: the last of State.Record.programs until the next.
ProgramRecord& NoteProgram(const files::FileFacts& original) {
    ProgramRecord record;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    record.time = stamp;
    record.dosPath = State.TargetExe.str();
    record.hostPath = original.hostPath;
    record.driveFolder = platform::DriveTable().folders[State.DriveLetter - 'A'];
    State.Record.programs.push_back(std::move(record));
    return State.Record.programs.back();
}

void Announce(std::string_view foundName) {
    MouseHide();
    Colours(14, 1);
    ClrScr();
    Colours(15, 2);
    Write(" Starting LzExe : Compressing ");
    Write(foundName);
    WriteLn(" ..... ");
    WriteLn();
    Colours(14, 1);
    GotoXY(1, 2);  // the compressor's own report follows from here
}

}  // namespace

void RunFileStage() {
    FindFirst(CurrentDirPath() + "*.exe", Archive, State.DirInfo);
    while (DosError == 0) {
        const std::string foundName = State.DirInfo.Name.str();
        State.BackupIsOnlyCopy = 1;
        State.TargetExe = CurrentDirPath() + foundName;
        FSplit(State.TargetExe, State.ExeDir, State.ExeName, State.ExeExt);
        State.BaseName = State.ExeName;

        const Decision decision = Decide(foundName);
        if (State.DryRun && decision.verdict == Verdict::Compress) {
            State.Record.wouldPack.push_back(State.TargetExe.str());
        } else {
            ProgramRecord& record = NoteProgram(decision.original.exists ? decision.original
                                                                         : files::Examine(State.TargetExe));
            record.reason = decision.reason;
        }
        if (State.DryRun) {
            FindNext(State.DirInfo);
            continue;
        }

        Announce(foundName);
        State.WorkwindowActive = 1;
        if (decision.verdict == Verdict::Compress)
            Compress(foundName, decision.original, decision.inOwnFolder, State.Record.programs.back());

        ResetQuestions();

        if (!(State.DeleteOldMark == " " && State.ExecuteMark == " " && State.DelaySetting == "NO ")) {
            DrawMainScreen();
            DrawOptionsPanel();  // runs the workwindow while WorkwindowActive is 1
            if (State.StopRequested == 1) {
                runlog::WritePending();
                return;
            }

            if (State.ExecuteMark == "X" && State.ExecuteAutoMark == "*") {
                // The automatic run follows only a menu answered with its first choice.
                if (State.MenuChoice == 1) {
                    ++State.Record.executed;
                    RunTargetProgram();
                    if (State.ModeSetting == "slow ") PausePrompt();
                } else {
                    ++State.Record.notExecuted;
                }
            }
            if (State.DeleteOldMark == "X" && State.DeleteAutoMark == "*") EraseBackup();
        }
        runlog::WritePending();
        FindNext(State.DirInfo);
    }
}
