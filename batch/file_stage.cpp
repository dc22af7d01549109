// The file stage of a pass: every *.exe of the directory just listed is announced,
// compressed, moved back into its own place and followed up as the options say.
//
// No program is ever lost or misplaced, whatever the compressor does: a program is given
// to it only when nothing of its own name stands in the way (in the current folder or as
// its NAME.old); its exit code and its result are looked at; a failed compression puts
// the original back and removes only the compressor's own leftover; the result is moved
// back without ever replacing a file; and the NAME.old is erased only when the packed
// program stands in place (BackupIsOnlyCopy).
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "batch/batch.h"
#include "batch/file_journal.h"
#include "batch/run_log.h"
#include "batch/undo.h"
#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/host_files.h"
#include "platform/dos/state_folder.h"
#include "platform/drivemap/drive_map.h"
#include "platform/runtime/content_hash.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"
#include "screens/painting.h"
#include "screens/screens.h"
#include "tools/zarpack/new_style.h"

namespace {

namespace files = platform::files;

// Programs that are never compressed: this one, the compressor, and system tools that
// must stay as they are.
constexpr std::array<std::string_view, 7> kSkipList = {"zarnith",  "lzexe", "xmover",  "setver",
                                                       "scandisk", "fdisk", "smartdrv"};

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

bool IsDosProgram(const std::string& head) { return head.starts_with("MZ") || head.starts_with("ZM"); }

// Whether the program is only the DOS stub of a new-style executable, which a DOS
// compressor would cut to that stub. Its first bytes are at hand already.
bool IsNewStyle(const files::FileFacts& program) {
    if (!IsDosProgram(program.head)) return false;
    const auto* head = reinterpret_cast<const std::uint8_t*>(program.head.data());
    const auto readAt = [](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
        const std::string bytes = files::ReadBytes(State.TargetExe, offset, out.size());
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return bytes.size();
    };
    return zarpack::NewStyleKind(static_cast<std::uint64_t>(program.size), std::span(head, program.head.size()),
                                 readAt) != nullptr;
}

// Whether the program is given to the compressor, or why not.
enum class Verdict { Compress, Skip };
struct Decision {
    Verdict verdict = Verdict::Compress;
    SkipReason reason = SkipReason::SkipList;
    bool inOwnFolder = false;   // the current folder is the program's own folder
    files::FileFacts original;  // the program as it stands now, with its first bytes
};

// The identity of the folder being worked on, as its file search listed it.
files::FileId listedFolder;

// Whether the program's folder is still the one that was listed: a folder moved, or
// swapped for another or for a link meanwhile, is not used for its files.
bool FolderAsListed() { return listedFolder.valid && files::FolderId(State.ExeDir) == listedFolder; }

Decision Decide(std::string_view foundName) {
    Decision d;
    auto skip = [&](SkipReason reason) {
        d.verdict = Verdict::Skip;
        d.reason = reason;
        return d;
    };
    // Names no DOS program can tell apart, and a folder no longer the one listed, are
    // passed over as the names no DOS path reaches are.
    if (files::HasCaseTwins(State.TargetExe)) return skip(SkipReason::CaseTwins);
    if (!FolderAsListed()) return skip(SkipReason::FolderChanged);
    if (OnSkipList(State.BaseName)) return skip(SkipReason::SkipList);
    d.original = files::Examine(State.TargetExe, true);
    if (ProducedByThisRun(d.original)) return skip(SkipReason::Produced);
    if (files::HostNameTaken(BackupPath())) return skip(SkipReason::BackupPresent);
    if (IsNewStyle(d.original)) return skip(SkipReason::NewStyle);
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
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                  << 8);
}

// Whether what the compressor left is a program of the original's kind: a DOS program
// whose file holds at least the length its MZ header declares, or for a host program
// one that begins as the original did.
bool LooksPacked(const files::FileFacts& result, const files::FileFacts& original) {
    if (result.size <= 0 || result.directory) return false;
    if (!IsDosProgram(original.head) && original.head.size() >= 4)
        return result.head.starts_with(original.head.substr(0, 4));
    if (!IsDosProgram(result.head) || result.head.size() < 6) return false;
    const std::int64_t lastPage = Word(result.head, 2), pages = Word(result.head, 4);
    if (pages == 0 || lastPage > 511) return false;
    const std::int64_t declared = (pages - 1) * 512 + (lastPage == 0 ? 512 : lastPage);
    return result.size >= declared;
}

// The copy of the program in hand that KeepCopy makes (below).
struct KeptCopy {
    std::string path;
    files::FileId id;
};
KeptCopy kept;

// The program's record in the journal, before the compressor is given it: the program
// with its content, and what stands at the result's name and at NAME.old. False when it
// cannot be written: the program is then not compressed.
bool StartRecord(const RunStart& start, const files::FileFacts& before) {
    const files::FileFacts& original = start.original;
    FileRecord record;
    record.dosPath = State.TargetExe.str();
    record.programPath = original.hostPath;
    record.resultPath = before.hostPath;
    const files::FileFacts backup = files::Examine(BackupPath());
    record.backupPath = backup.hostPath;
    record.keptPath = kept.path;
    record.driveFolder = files::FolderId(DriveRootPath());
    if (start.originalHash.empty()) return false;
    record.program = FileMark{true, original.id, original.size, start.originalHash};
    record.resultBefore = FileMark{before.exists, before.id, before.size, {}};
    record.backupBefore = FileMark{backup.exists, backup.id, backup.size, {}};
    record.tmpBefore.present = start.tmpNameTaken;
    return JournalStart(std::move(record));
}

void NoteJournalProblem(ProgramRecord& record) {
    if (State.Record.journalProblem.empty()) State.Record.journalProblem = std::strerror(errno);
    record.reason = SkipReason::NoJournal;
}

// The backup's DOS path with its name as the host spells it (LZEXE writes NAME.OLD).
std::string BackupShown(const files::FileFacts& backup) {
    return std::string(State.ExeDir.view()) + backup.hostPath.substr(backup.hostPath.rfind('/') + 1);
}

// A copy of the program in the state folder, made before the compressor is given it, so
// that a compressor that deletes the program, or changes it where it stands, cannot take
// the only copy with it. One per start folder (the batch holds its lock); it goes once the
// program is done. A copy a killed Zarnith left is replaced by the next batch's.
bool KeepCopy(const files::FileFacts& original) {
    kept = {};
    const files::FileId start = files::CurrentFolder();
    const std::string folder = start.valid ? platform::state::Folder("kept") : std::string();
    if (folder.empty()) return false;
    const std::string path = folder + "/" + platform::state::IdentityName(start.device, start.inode);
    if (const files::FileFacts stale = files::ExamineHost(path); stale.exists && !stale.directory)
        (void)files::RemoveHostIfSame(path, stale.id);
    files::FileId made;
    if (const int error = files::CopyHostNoReplace(original.hostPath, path, made); error != 0) {
        errno = error;  // for the summary's line
        return false;
    }
    kept = {path, made};
    return true;
}

void DropKeptCopy() {
    if (!kept.path.empty()) (void)files::RemoveHostIfSame(kept.path, kept.id);
    kept = {};
}

// After a run whose result was not taken and its undo: where neither the program's name
// nor its NAME.old holds the original any more, the kept copy goes back, to the program's
// name when that is free, else to NAME.old; never over a file. Where it went, or empty.
std::string PutBackKeptCopy(const RunStart& start) {
    const files::FileFacts atName = files::Examine(State.TargetExe);
    if (atName.exists && files::ContentHashOf(State.TargetExe) == start.originalHash) return {};
    const files::FileFacts backup = files::Examine(BackupPath());
    if (backup.exists && files::ContentHashOf(BackupPath()) == start.originalHash) return {};
    const files::FileFacts& to = atName.exists ? backup : atName;
    if (to.exists || files::HostNameTaken(atName.exists ? BackupPath() : State.TargetExe.str())) return {};
    if (kept.path.empty() || platform::HashOfFile(kept.path) != start.originalHash) return {};
    files::FileId moved;
    if (files::MoveHostNoReplace(kept.path, to.hostPath, moved) != 0) return {};
    kept = {};
    return atName.exists
               ? "the program itself was changed; original put back as " + BackupShown(files::Examine(BackupPath()))
               : "original put back from Zarnith's copy";
}

// Why a result was not taken, for the log and the summary.
std::string WhyNotTaken(std::uint16_t exitCode, bool newResult, const files::FileFacts& result) {
    if (exitCode > 0xFF) return "it was ended from outside (a signal)";
    if (exitCode != 0) return "exit code " + std::to_string(exitCode);
    if (!newResult) return "no result";
    if (result.size <= 0) return "an empty result";
    return "the result is no program or shorter than its header says";
}

// How the compressor's run ended, as seen right after it.
struct RunEnd {
    int launchError;
    std::uint16_t exitCode;
    ExecEnding ending;
    bool room;       // the current folder's disk had room for the result
    bool newResult;  // a new file stands at the result's name
    bool untouched;  // the program as it was, with no NAME.old and no new result
};

// How a run whose result was not taken ended, with where the original is (`where`).
void JudgeNotTaken(const files::FileFacts& result, const RunEnd& end, const std::string& where, ProgramRecord& record) {
    if (end.launchError != 0) {
        record.outcome = Outcome::Failed;
        record.detail = "the compressor could not be started (DOS error " + std::to_string(end.launchError) + ")";
    } else if (end.ending == ExecEnding::Interrupted) {
        record.outcome = Outcome::Stopped;
        record.signal = platform::EndingSignal();
        record.detail = where;
    } else if (end.ending == ExecEnding::TimedOut) {
        record.outcome = Outcome::TimedOut;
        record.detail = where;
    } else if (!end.room) {
        record.outcome = Outcome::DiskFull;
        record.detail = "the current folder's disk has no room for the result; " + where;
    } else if (end.untouched) {
        record.outcome = Outcome::Refused;
        record.detail = end.exitCode != 0 ? WhyNotTaken(end.exitCode, end.newResult, result) : "nothing done";
    } else {
        record.outcome = Outcome::Failed;
        record.detail = WhyNotTaken(end.exitCode, end.newResult, result) + "; " + where;
    }
}

// A result not taken: the run is undone and the record says how it ended and where the
// original is now.
void NoteNotTaken(const RunStart& start, const files::FileFacts& original, const files::FileFacts& result,
                  const RunEnd& end, ProgramRecord& record) {
    for (auto& path : UndoRun(start)) State.Record.leftInCurrentFolder.push_back(std::move(path));
    // A compressor may also have taken the original out of its folder altogether, or
    // changed it where it stood: it comes back from the kept copy.
    const std::string fromCopy = PutBackKeptCopy(start);
    JournalClose();
    const bool putBack = files::Examine(State.TargetExe).id == original.id;
    const files::FileFacts backupNow = files::Examine(BackupPath());
    const std::string where = !fromCopy.empty()  ? fromCopy
                              : putBack          ? "original in place"
                              : backupNow.exists ? "original left as " + BackupShown(backupNow)
                                                 : "original gone from its folder";
    JudgeNotTaken(result, end, where, record);
}

// Moves the checked result to the program's own name (when the compressor did not write
// it there) and notes the outcome: packed, or not moved back and why.
void PutResultInPlace(std::string_view foundName, bool inOwnFolder, const RunStart& start,
                      const files::FileFacts& result, ProgramRecord& record) {
    files::FileId placed = result.id;
    int moveError = 0;  // the compressor wrote it where it belongs when inOwnFolder
    if (!inOwnFolder)
        moveError = files::MoveNoReplace(foundName, State.MoveTarget, start.hostName, placed, JournalCopying);
    // A program stands at the target only when it is the very file that was moved.
    const files::FileFacts placedFacts = files::Examine(State.MoveTarget);
    const bool inPlace = moveError == 0 && placedFacts.id == placed;
    record.bytesAfter = result.size;
    if (!inPlace) {
        record.outcome = moveError == run_error::DiskWrite ? Outcome::DiskFull : Outcome::NotMovedBack;
        // The move failed and left the program's name free (a full disk, a read-only
        // drive): the original goes back there, by a rename in its folder that needs no
        // space, and the packed copy is no longer wanted.
        if (moveError != 0 && PutOriginalBack(start)) {
            (void)files::RemoveIfSame(foundName, result.id);
            JournalClose();
            record.detail = "moving it back failed; not packed, original in place";
            return;
        }
        State.Record.produced.push_back({placed, result.size});
        JournalClose();
        const files::FileFacts backup = files::Examine(BackupPath());
        record.detail = "moving it back failed: the packed copy stays in the current folder, the original as " +
                        (backup.exists ? BackupShown(backup) : BackupPath());
        record.hashAfter = platform::HashOfFile(result.hostPath);
        return;
    }
    (void)JournalMovedBack();  // when it cannot be noted, recovery finds it moved all the same
    State.Record.produced.push_back({placed, result.size});
    State.BackupIsOnlyCopy = 0;
    const files::FileFacts backup = files::Examine(BackupPath());
    if (backup.exists && !backup.directory) {
        record.backup = BackupShown(backup);
        record.backupHost = backup.hostPath;
        record.fate = BackupFate::Kept;
    }
    record.outcome = Outcome::Packed;
    record.detail.clear();
    record.hashAfter = platform::HashOfFile(placedFacts.hostPath);
}

// Runs the compressor on the program and puts its result in place, noting in `record` how
// it ended. BackupIsOnlyCopy is 0 afterwards only when the packed program stands at the
// program's own path. Every step is journaled first; the program's record stays open
// through its follow-up.
void Compress(std::string_view foundName, const files::FileFacts& original, bool inOwnFolder, ProgramRecord& record) {
    const RunStart start = TakeRunStart(State.TargetExe.str(), BackupPath(), std::string(foundName), original);
    const files::FileFacts before = files::Examine(foundName);  // in the current folder
    if (!FolderAsListed()) {
        record.reason = SkipReason::FolderChanged;
        return;
    }
    if (!KeepCopy(original) || !StartRecord(start, before)) {
        NoteJournalProblem(record);
        DropKeptCopy();
        return;
    }
    record.bytesBefore = original.size;
    record.hashBefore = start.originalHash;

    ShowProgress(State.TargetExe.view());
    // Should the batch end while the compressor runs, the journal settles this file (its
    // own line says how); the program was not skipped.
    record.outcome = Outcome::Stopped;
    record.detail = "the batch ended while the compressor ran (see the journal's line)";
    const auto started = std::chrono::steady_clock::now();
    LaunchProgram(State.CompressorCommand, State.TargetExe, PathOrigin::NamedByUser);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int launchError = DosError;
    const std::uint16_t exitCode = DosExitCode();
    const ExecEnding ending = LastExecEnding();
    if (launchError == 0 && ending == ExecEnding::OnItsOwn && exitCode <= 0xFF) record.exitCode = exitCode;
    // Taken before a leftover goes: a compressor that filled the disk may have freed it again.
    const bool room = files::CurrentFolderHasRoomFor(original.size);

    // The result is looked at as soon as the compressor has ended, so that a stop at the
    // pause that follows finishes the move back rather than undoing a good result.
    const files::FileFacts result = files::Examine(foundName, true);
    const bool newResult = result.exists && result.id != original.id && (!before.exists || result.id != before.id);
    const bool accepted = launchError == 0 && exitCode == 0 && newResult && LooksPacked(result, original);
    FileMark resultMark;
    const bool checked = accepted && MarkFile(result.hostPath, resultMark) && resultMark.id == result.id &&
                         JournalResultChecked(resultMark);

    // The run is judged before the pause: a result not taken is a failure of its own
    // whatever ends the program at the pause, where the journal puts the original back
    // (its own line says how). Only a result taken is stopped before its move back.
    const bool untouched = !checked && files::Examine(State.TargetExe).id == original.id &&
                           !files::Examine(BackupPath()).exists && !newResult &&
                           files::ContentHashOf(State.TargetExe) == start.originalHash;
    const RunEnd end{launchError, exitCode, ending, room, newResult, untouched};
    if (checked) {
        record.outcome = Outcome::Stopped;
        record.detail = "the batch ended after the compressor, before the move back (see the journal's line)";
    } else {
        JudgeNotTaken(result, end, "original put back on the way out (see the journal's line)", record);
    }
    State.PromptHighlight = 1;
    if (State.ModeSetting == "slow ") PausePrompt();
    MouseShow();
    Colours(1, 1);
    ClrScr();

    State.MoveTarget = State.TargetExe;
    if (checked)
        PutResultInPlace(foundName, inOwnFolder, start, result, record);
    else
        NoteNotTaken(start, original, result, end, record);
    DropKeptCopy();
}

// A program in hand stopped as the program ends: by the signal that ends it, if one does.
void NoteStopCause() {
    if (State.Record.programs.empty()) return;
    ProgramRecord& program = State.Record.programs.back();
    if (program.outcome == Outcome::Stopped) program.signal = platform::EndingSignal();
}

// A new record for the program in hand: the last of State.Record.programs until the next.
ProgramRecord& NoteProgram(const files::FileFacts& original) {
    ProgramRecord record;
    record.time = runlog::LocalTime();
    record.dosPath = State.TargetExe.str();
    record.hostPath = original.hostPath;
    record.driveFolder = platform::DriveTable().folders[drivemap::Slot(State.DriveLetter - 'A')];
    State.Record.programs.push_back(std::move(record));
    return State.Record.programs.back();
}

// The program's record, with why it is skipped when it is.
void NoteSkipped(const Decision& decision) {
    ProgramRecord& record = NoteProgram(decision.original.exists ? decision.original : files::Examine(State.TargetExe));
    record.reason = decision.reason;
}

// A dry run after a batch stopped without its way out takes each file as the recovery the
// real run begins with would leave it (State.Record.recovery): a leftover it removes, or a
// packed program it moves to its place elsewhere, is no program of this folder (named, not
// counted); a place it puts the original back at holds a program a batch would pack.
const BatchRecord::Settling::Move* RecoveryMoveTo(const std::string& hostPath) {
    for (const auto& move : State.Record.recovery.moved)
        if (move.to == hostPath) return &move;
    return nullptr;
}

void NoteForDryRun(const Decision& decision) {
    const BatchRecord::Settling& plan = State.Record.recovery;
    const std::string host = files::Examine(State.TargetExe).hostPath;
    auto& left = State.Record.leftForRecovery;
    if (const auto* move = RecoveryMoveTo(host); move != nullptr && move->original) {
        State.Record.wouldPack.push_back(State.TargetExe.str() + " (once recovery has put it back)");
        return;
    }
    for (const auto& move : plan.moved) {
        if (move.from != host) continue;
        left.push_back(State.TargetExe.str() + ": recovery moves it to its place, " + move.to);
        return;
    }
    if (std::find(plan.removed.begin(), plan.removed.end(), host) != plan.removed.end()) {
        left.push_back(State.TargetExe.str() + ": a stopped program's leftover, which recovery removes");
        return;
    }
    if (decision.verdict == Verdict::Compress)
        State.Record.wouldPack.push_back(State.TargetExe.str());
    else
        NoteSkipped(decision);
}

// The places in the folder just listed that recovery fills though nothing stands there
// now: an original put back is packed by a batch, a packed program moved in is skipped
// for the NAME.old beside it.
void NoteDryRunPlacesRecoveryFills() {
    const files::FileId folder = files::FolderId(CurrentDirPath());
    for (const auto& move : State.Record.recovery.moved) {
        const std::size_t slash = move.to.rfind('/');
        const std::string name = drivemap::ToUpper(move.to.substr(slash + 1));
        if (slash == std::string::npos || !name.ends_with(".EXE") || files::ExamineHost(move.to).exists) continue;
        const files::FileFacts parent = files::ExamineHost(slash == 0 ? "/" : move.to.substr(0, slash));
        if (!parent.directory || parent.id != folder) continue;
        const std::string dosPath = CurrentDirPath() + name;
        if (move.original) {
            State.Record.wouldPack.push_back(dosPath + " (once recovery has put it back)");
            continue;
        }
        State.TargetExe = dosPath;
        NoteSkipped(Decision{Verdict::Skip, SkipReason::BackupPresent, false, {}});
    }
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

// The program's way through the stage once it is decided; true when the user stopped
// the batch in the workwindow.
bool HandleFile(std::string_view foundName, const Decision& decision) {
    Announce(foundName);
    State.WorkwindowActive = 1;
    if (decision.verdict == Verdict::Compress)
        Compress(foundName, decision.original, decision.inOwnFolder, State.Record.programs.back());

    ResetQuestions();

    if (!(State.DeleteOldMark == " " && State.ExecuteMark == " " && State.DelaySetting == "NO ")) {
        DrawMainScreen();
        DrawOptionsPanel();  // runs the workwindow while WorkwindowActive is 1
        if (State.StopRequested == 1) return true;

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
    return false;
}

}  // namespace

void RunFileStage() {
    FindFirst(CurrentDirPath() + "*.exe", Archive, State.DirInfo);
    listedFolder = files::FolderId(CurrentDirPath());
    while (DosError == 0) {
        const std::string foundName = State.DirInfo.Name.str();
        State.BackupIsOnlyCopy = 1;
        State.TargetExe = CurrentDirPath() + foundName;
        FSplit(State.TargetExe, State.ExeDir, State.ExeName, State.ExeExt);
        State.BaseName = State.ExeName;

        const Decision decision = Decide(foundName);
        if (State.DryRun) {
            NoteForDryRun(decision);
            FindNext(State.DirInfo);
            continue;
        }
        NoteSkipped(decision);
        const bool passedOver = decision.verdict == Verdict::Skip && (decision.reason == SkipReason::CaseTwins ||
                                                                      decision.reason == SkipReason::FolderChanged);
        if (passedOver) {
            runlog::WritePending();
            FindNext(State.DirInfo);
            continue;
        }

        // Every way out of the program (a signal, Ctrl-Break, a terminal gone, a run-time
        // error, a failure of the host) finishes or undoes the program in hand first.
        bool stopped = false;
        try {
            platform::CheckEndingSignal();
            stopped = HandleFile(foundName, decision);
        } catch (const ProgramEnd&) {
            NoteStopCause();
            SettleFileInHand();
            throw;
        } catch (const std::exception&) {
            NoteStopCause();
            SettleFileInHand();
            throw;
        }
        JournalClose();
        runlog::WritePending();
        if (stopped) return;
        FindNext(State.DirInfo);
    }
    if (State.DryRun) NoteDryRunPlacesRecoveryFills();
}
