// What the batch has done over every cycle of a run: one record for every program the
// walk met, from which the log of the run and the summary written to standard error at
// the end are made, and the files the run produced, which are never given to the
// compressor again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/host_files.h"

// How a program met by the walk ended. Each has its own word in the log and its own list
// in the summary; Failed to NotMovedBack are failures (the exit status says so).
enum class Outcome {
    Packed,        // packed and in its place
    Refused,       // the compressor ended on its own and left the program as it was
    Failed,        // a bad result, or the compressor could not start: the original put back
    Stopped,       // ended by Ctrl-C or a signal (ProgramRecord::signal): the original put back
    TimedOut,      // ended by the time limit: the original put back
    DiskFull,      // the disk filled up under the compressor or the move back
    NotMovedBack,  // packed, but the packed copy could not be moved into place
    Skipped,       // never given to the compressor (SkipReason says why)
};

// Why a program was not given to the compressor.
enum class SkipReason { SkipList, Namesake, BackupPresent, Produced, NewStyle, CaseTwins, FolderChanged, NoJournal };

// What became of the NAME.old the compressor left.
enum class BackupFate { None, Kept, Deleted, NotDeleted };

struct ProgramRecord {
    std::string time;         // when the walk met it, local time in ISO 8601
    std::string dosPath;      // C:\GAMES\DOOM.EXE
    std::string hostPath;     // as the host spells it
    std::string driveFolder;  // the host folder of its drive
    Outcome outcome = Outcome::Skipped;
    SkipReason reason = SkipReason::SkipList;
    std::string detail;                              // what happened beyond the outcome, for the log and the summary
    std::int64_t bytesBefore = -1, bytesAfter = -1;  // -1: not known
    std::string hashBefore, hashAfter;
    int exitCode = -1;       // the compressor's, when it ended on its own; else -1
    int signal = 0;          // Stopped: the signal that ended the batch (SIGTERM, SIGHUP, SIGQUIT); 0: Ctrl-C
    double seconds = -1;     // the compressor's run; -1 when it did not run
    std::string backup;      // the backup's DOS folder and host name (RO.OLD keeps its spelling)
    std::string backupHost;  // its host path
    BackupFate fate = BackupFate::None;
    std::string fateDetail;  // why a delete failed
};

// A failure of the batch: the run ends with exit status 1.
inline bool IsFailure(Outcome o) {
    return o == Outcome::Failed || o == Outcome::Stopped || o == Outcome::TimedOut || o == Outcome::DiskFull ||
           o == Outcome::NotMovedBack;
}

struct BatchRecord {
    bool used = false;                             // a batch (or a dry run) has started
    std::vector<ProgramRecord> programs;           // in the order the walk met them
    std::vector<std::string> wouldPack;            // the dry run's programs
    std::vector<std::string> notDosNames;          // *.exe names no DOS path reaches, by folder
    std::vector<std::string> notEntered;           // folders at depth 7 with subfolders
    std::vector<std::string> driveProblems;        // drives walked that have no folder to walk
    std::vector<std::string> leftInCurrentFolder;  // host paths new there after a failed run, not removed
    // Programs Execute Automatically did not run: no menu had been answered with its
    // first choice.
    long notExecuted = 0;
    long executed = 0;
    // One line for each file that recovery, or the way out of a stopped batch, touched or
    // left alone (batch/file_journal.h).
    std::vector<std::string> settled;
    std::string journalProblem;  // why no record could be written, once
    // A dry run after a batch stopped without its way out (SIGKILL): what recovery would do
    // first, by host path. The dry run's walk takes each file as recovery would leave it.
    struct Settling {
        struct Move {
            std::string from, to;
            bool original = false;  // the original put back, else the packed program moved in
        };
        std::vector<std::string> removed;  // the leftovers it removes
        std::vector<Move> moved;
    };
    Settling recovery;
    std::vector<std::string> leftForRecovery;  // the dry run's *.exe files recovery removes or moves
    // The files this run produced, by identity and size (an inode freed and used again for
    // a file of another size is not taken for one of them).
    struct Produced {
        platform::files::FileId id;
        std::int64_t size = 0;
    };
    std::vector<Produced> produced;

    bool AnyFailure() const {
        for (const auto& p : programs)
            if (IsFailure(p.outcome)) return true;
        return false;
    }
};
