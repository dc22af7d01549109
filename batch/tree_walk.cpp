// The directory walk: depth first, pre-order, the root and up to seven levels below it.
//
// The whole position of the walk lives in the walk tables of the program state, so each
// call carries it one step on: it processes the next directory and, while the directories
// it meets have no subdirectories, the ones after it, and returns after a directory that
// has some (the next call goes down into the first of them). The last directory of the
// tree ends the program.
#include <cstddef>
#include <cstring>

#include "batch/batch.h"
#include "batch/file_journal.h"
#include "batch/report.h"
#include "batch/run_log.h"
#include "control/program_state.h"
#include "platform/console/crt.h"
#include "platform/dos/host_files.h"
#include "platform/runtime/exit_chain.h"

namespace {

namespace files = platform::files;

constexpr int kDeepest = kWalkLevels - 1;  // the walk never goes below depth 7

// A walk level or a place in a level's table as an index. Both are signed like the walk's
// counters (Depth is -1 between walks), and are 0 or more wherever one is read.
std::size_t Slot(int value) { return static_cast<std::size_t>(value); }

// CurrentDir from the names taken at levels 0 to Depth - 1, each followed by "\".
void BuildCurrentDir() {
    std::string path;
    for (int level = 0; level < State.Depth; ++level) {
        path += State.SubdirNames[Slot(level)][Slot(State.SubdirIndex[Slot(level)])].view();
        path += '\\';
    }
    State.CurrentDir = path;
}

// Keeps the subdirectories of the current directory in its level: "." and ".." first
// below the root, then the real ones in listing order. The count stops at one past the
// table: a listing with more than 200 names keeps the first 200 and reports 201.
void ListCurrentDir() {
    const std::string dir = CurrentDirPath();
    auto& names = State.SubdirNames[Slot(State.Depth)];
    FindFirst(dir + "*", Directory, State.DirInfo);
    State.EntryCount = 0;
    while (DosError == 0) {
        State.FoundFile = FSearch(State.DirInfo.Name, dir);
        if (State.FoundFile.empty()) {
            if (State.EntryCount == kLevelSlots) {
                Inc(State.EntryCount);
                break;
            }
            Inc(State.EntryCount);
            names[Slot(State.EntryCount)] = State.DirInfo.Name;
        }
        FindNext(State.DirInfo);
    }
    State.SubdirCount[Slot(State.Depth)] = State.EntryCount > kLevelSlots ? Int16{kLevelSlots} : State.EntryCount;
}

// Programs in the folder that no DOS name reaches, for the summary.
void NoteUnreachablePrograms() {
    for (const auto& name : platform::files::UnreachablePrograms(CurrentDirPath()))
        State.Record.notDosNames.push_back(CurrentDirPath() + name);
}

}  // namespace

void ResetWalk() {
    State.Depth = -1;
    State.SubdirIndex[0] = 0;
    for (std::size_t level = 1; level < State.SubdirIndex.size(); ++level) State.SubdirIndex[level] = 2;
}

void RunBatch(const std::function<void(int)>& afterPass) {
    const ProgramBatch programs;  // the batch's DOS programs share one DOSBox
    ResetWalk();
    // The start folder (the compressor writes there; its journal) and the drive's folder
    // are the batch's alone while it runs: another process's batch there is refused with
    // one line, before anything of this one starts. Without the locks no record can be
    // written, so no program is given to the compressor.
    BatchLocks locks;
    auto taken = BatchLocks::Result::Held;
    if (!State.DryRun) {
        taken = locks.Take({files::CurrentFolder(), files::FolderId(DriveRootPath())});
        if (taken == BatchLocks::Result::Busy) {
            platform::SetReportAfterRestore(std::string("drive ") + State.DriveLetter +
                                            ": or this folder is in use by another Zarnith process; no batch was run");
            Halt(0);
        }
        if (taken == BatchLocks::Result::Failed) State.Record.journalProblem = std::strerror(errno);
    }
    State.Record.used = true;
    if (!State.DryRun) {
        NoteDriveProblem(State.DriveLetter);
        runlog::OpenBatchLog();
        BeginBatchJournal(taken == BatchLocks::Result::Held);
    }
    struct Ends {
        ~Ends() { EndBatchJournal(); }
    } ends;
    for (int pass = 0;; ++pass) {
        RunCompressionPass();
        if (State.StopRequested == 1) {
            EndProgress();
            return;
        }
        if (State.EntryCount == kLevelSlots) Halt(0);
        if (afterPass) afterPass(pass);
    }
}

void RunCompressionPass() {
    Inc(State.Depth);
    for (;;) {
        if (State.Depth >= 1) Inc(State.SubdirIndex[Slot(State.Depth - 1)]);
        BuildCurrentDir();
        ListCurrentDir();
        NoteUnreachablePrograms();

        RunFileStage();
        if (State.StopRequested == 1) return;

        // A directory at the deepest level, and one below the root that could not be
        // listed (it vanished, or its name is not one DOS can reach), count as having no
        // subdirectories: the walk never goes into a level it did not fill just now.
        if (State.Depth == kDeepest && State.EntryCount > 2) State.Record.notEntered.push_back(CurrentDirPath());
        if (State.Depth == kDeepest || (State.Depth >= 1 && State.EntryCount < 2)) State.EntryCount = 2;

        if (State.Depth == 0 && State.EntryCount == 0) Halt(0);  // a root without subdirectories
        if (State.EntryCount != 2) return;

        // No subdirectories: go on with the next sibling, climbing while a level is done.
        int d = State.Depth;
        for (;;) {
            if (d == 0) return;
            if (State.SubdirIndex[Slot(d - 1)] < State.SubdirCount[Slot(d - 1)]) break;
            if (d == 1) Halt(0);  // the last subdirectory of the root is done
            State.SubdirIndex[Slot(d - 1)] = 2;
            --d;
        }
        State.Depth = static_cast<Int16>(d);
    }
}
