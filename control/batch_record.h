// What the batch has done over every cycle of a run: the figures and lists of the
// summary written to standard error at the end, and the files the run produced, which
// are never given to the compressor again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/host_files.h"

// Why a program was not given to the compressor, or not packed (none of these is a
// failure).
enum class SkipReason { SkipList, Namesake, BackupPresent, Produced, Refused, NewStyle, CaseTwins, FolderChanged, NoJournal };

struct BatchRecord {
    bool used = false;              // a batch (or a dry run) has started
    long packed = 0;                // programs packed and in place
    std::int64_t bytesBefore = 0;   // their sizes before and after
    std::int64_t bytesAfter = 0;
    struct Skipped {
        SkipReason reason;
        std::string path;
    };
    std::vector<Skipped> skipped;
    std::vector<std::string> wouldPack;          // the dry run's programs
    std::vector<std::string> notDosNames;        // *.exe names no DOS path reaches, by folder
    std::vector<std::string> notEntered;         // folders at depth 7 with subfolders
    std::vector<std::string> failedCompressions;
    std::vector<std::string> failedMoves;        // left in the current folder
    std::vector<std::string> movesUndone;        // not moved back, the original put back
    std::vector<std::string> leftInCurrentFolder;  // host paths new there after a failed run, not removed
    std::vector<std::string> driveProblems;      // drives walked that have no folder to walk
    std::vector<std::string> backupsKept;        // NAME.old files the delete could not erase
    // One line for each file that recovery, or the way out of a stopped batch, touched or
    // left alone (batch/file_journal.h).
    std::vector<std::string> settled;
    std::string journalProblem;                  // why no record could be written, once
    // The files this run produced, by identity and size (an inode freed and used again for
    // a file of another size is not taken for one of them).
    struct Produced {
        platform::files::FileId id;
        std::int64_t size = 0;
    };
    std::vector<Produced> produced;
};
