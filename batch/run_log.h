// The log of a run: one file per run in the state folder's logs/, one line for every
// program the walk met, kept for the last runs and read back by --undo.
//
// A log is tab-separated text with a header line naming the columns: time, dos_path,
// host_path, outcome, detail, bytes_before, bytes_after, hash_before, hash_after (SHA-256),
// exit_code, seconds, backup (its host name, beside the program), backup_fate and
// drive_folder. Fields that come from the host (host_path, detail, backup, drive_folder)
// write a backslash, tab, line feed and carriage return as \\, \t, \n and \r; an unknown
// number is empty. Logs are named by the time of their run (UTC, so that names sort in
// time); an undo's log ends in -undo.tsv.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "control/batch_record.h"

namespace runlog {

constexpr std::size_t kRunsKept = 20;

// The word of each outcome and backup fate, as the log and the man page give them.
std::string_view OutcomeWord(Outcome outcome);
std::string_view FateWord(BackupFate fate);
// What stopped a program, after "stopped by": "Ctrl-C" for signo 0, else the signal by its
// name ("a signal (SIGTERM)"; for SIGHUP, that the terminal went away).
std::string StoppedBy(int signo);
// Now, as the log's time column gives it: local time in ISO 8601 with its offset.
std::string LocalTime();

// One log file being written.
class LogFile {
public:
    // Makes a new log in the state folder (undo: an undo's log) and removes old ones
    // (PruneLogs). False, with problem() saying why, when none can be had.
    bool Create(bool undo = false);
    // Appends one line, synced; a failed write stops the log (problem() says why).
    void Write(const ProgramRecord& record, std::string_view outcomeWord);
    void Write(const ProgramRecord& record) { Write(record, OutcomeWord(record.outcome)); }
    // Closes the log and forgets it and its problem.
    void Reset();
    bool open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }
    ~LogFile();

private:
    int fd_ = -1;
    std::string path_, problem_;
};

// The batch's log: made when the run's first batch starts, every program written once its
// handling is over (WritePending, also called on every way out of the program).
void OpenBatchLog();
void WritePending();
const LogFile& BatchLog();
// Has WritePending run when the program ends, however it ends.
void InstallLogExit();
// Forgets the batch's log (tests start from here).
void ResetBatchLog();

// A log read back: each line as a record with the outcome word it was written with.
struct Entry {
    ProgramRecord record;
    std::string outcomeWord;
};
// The lines of a log; empty with `why` set when it cannot be read or is not a log.
std::vector<Entry> Read(const std::string& path, std::string& why);
// The logs of the state folder, oldest first.
std::vector<std::string> Logs();
bool IsUndoLog(const std::string& path);

// Whether a program the run packed still stands at its place as the run left it (its size
// and hash), so that an undo could act on it.
bool StandsAsLeft(const ProgramRecord& record);
// Removes the logs beyond the newest kRunsKept, except a run's log an undo could still
// act on (a packed program of it stands as the run left it).
void PruneLogs();

}  // namespace runlog
