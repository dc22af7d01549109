// The journal of the file stage: each program's way through it, as states written down
// and synced before the next step is taken, so that however a batch ends every program
// is found again at its own name, packed or original.
//
//   started         the program (host path, identity, size, content hash), what stood at
//                   the result's name in the start folder, at NAME.old and at LZEXE.TMP
//                   before the run, and where its kept copy is
//   result checked  the compressor has ended and its result is accepted (identity, hash)
//   copying         the move back copies across file systems: the new file's identity
//   moved back      the packed program stands at the program's place
//   backup deleted  its NAME.old was erased
//   closed          nothing more to do (packed, put back, or left alone and named)
//
// Settling a record finishes it when its result was checked (the move back completed,
// a recorded partial copy removed first) and undoes it before that (a half result and
// LZEXE.TMP removed by the file stage's own rule, batch/undo.h, the original put back
// from NAME.old, or from the kept copy where the compressor took it away); records from
// "moved back" on are only closed. A record whose files
// have changed since in any other way is left alone and named. Settling never replaces a
// file and removes nothing but those leftovers and the partial copy. The same settling
// serves the way out of a running batch (a signal, Ctrl-Break, a terminal gone) and
// recovery at the next start.
//
// A journal and the locks belong to a start folder: the batch, recovery and the undo of a
// run each hold the locks of every folder they touch (BatchLocks) while they work.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "control/batch_record.h"
#include "platform/dos/host_files.h"
#include "platform/dos/journal.h"
#include "platform/dos/state_folder.h"

// A file as the journal knows it.
struct FileMark {
    bool present = false;
    platform::files::FileId id;
    std::int64_t size = 0;
    std::string hash;  // of the content (HashOfFile), where the state records one
};

enum class FileStage { Started, ResultChecked, Copying, MovedBack, BackupDeleted, Closed };

struct FileRecord {
    long number = 0;
    FileStage stage = FileStage::Started;
    std::string dosPath;      // as the batch named it, for the lines that name it
    std::string programPath;  // host paths: the program's place, the result's name in the
    std::string resultPath;   // start folder (the same as the program's place when the
    std::string backupPath;   // batch runs in the program's folder) and NAME.old
    std::string keptPath;     // the program's copy in the state folder, made before the run
    platform::files::FileId driveFolder;
    FileMark program, resultBefore, backupBefore;
    FileMark tmpBefore;  // LZEXE.TMP in the start folder (only whether a name stood there)
    FileMark result;     // from "result checked"
    FileMark copy;       // from "copying"
};

// The locks of the folders a batch, a recovery or an undo touches, each identity taken
// once. Held while the object lives; the kernel frees them when the process dies.
class BatchLocks {
public:
    // Takes every lock without waiting. Busy when one is held by another process, Failed
    // when one cannot be had (errno tells why); nothing is held then.
    enum class Result { Held, Busy, Failed };
    Result Take(const std::vector<platform::files::FileId>& folders);
    void Release() { locks_.clear(); }

private:
    std::vector<platform::state::FolderLock> locks_;
};

// The batch's journal, of the start folder, from the batch's start to its end (removed
// then when every record is closed). usable: the locks are held, so records may be written.
void BeginBatchJournal(bool usable);
void EndBatchJournal();

// The file stage's steps on the program in hand. Each writes its state and syncs it; false
// when that fails, and then the step must not be taken (for JournalStart: the program is
// skipped). JournalClose ends the program in hand.
bool JournalStart(FileRecord record);
bool JournalResultChecked(const FileMark& result);
bool JournalCopying(const platform::files::FileId& copy);
bool JournalMovedBack();
void JournalBackupDeleted();
void JournalClose();
// Whether a program is in hand, and its stage.
bool FileInHand();

// The way out of a running batch: the program in hand settled (finished or undone), its
// record closed. The lines of what was done go to the summary.
void SettleFileInHand();

// The content hash of a host file into mark (false when it cannot be read).
bool MarkFile(const std::string& hostPath, FileMark& mark);

// Finishes or undoes one record, as above. With dryRun only says what it would do. Each
// file touched (or that would be) gives one line in `lines`, and its removal or move an
// entry in `plan` when one is given. True when the record may be closed (settled, or left
// alone and named).
// packedInPlace, when given, tells whether the packed program now stands at the
// program's place.
bool SettleRecord(const FileRecord& record, platform::journal::Writer* journal, bool dryRun,
                  std::vector<std::string>& lines, bool* packedInPlace = nullptr,
                  BatchRecord::Settling* plan = nullptr);

// Closes a record settled by recovery. False when that cannot be written.
bool CloseRecord(platform::journal::Writer& journal, long number);

// The records of a journal's lines that are not closed, in their order.
std::vector<FileRecord> OpenRecords(const std::vector<platform::journal::Line>& lines);
