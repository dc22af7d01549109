/*
 * Keeps a tab-separated log of what happened to each program of a run, and reads such logs back.
 * Handled programs collect in State.Record.programs; WritePending carries the new ones to the
 * batch's log, both when called directly and from the exit chain, with a counter marking how far
 * it has got. OpenBatchLog must come first, because records passed while no log is open are
 * counted as written and dropped. Creating a log also prunes old ones, which reads them back and
 * compares the programs on disk with what they recorded.
 */
#include "batch/run_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "control/program_state.h"
#include "platform/dos/state_folder.h"
#include "platform/runtime/content_hash.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/write_all.h"

namespace runlog {

namespace {

// The order here is the file format: the array in LogFile::Write and the indices f[0] to f[13] in
// Read both follow it, so a column can only be added, moved or removed in all three together.
constexpr const char* kColumns[] = {"time",         "dos_path",    "host_path",   "outcome",     "detail",
                                    "bytes_before", "bytes_after", "hash_before", "hash_after",  "exit_code",
                                    "seconds",      "backup",      "backup_fate", "drive_folder"};
constexpr std::size_t kColumnCount = std::size(kColumns);

// Read compares a log's first line with this exactly, so renaming or reordering a column makes
// Read reject logs written before the change.
std::string Header() {
    std::string line;
    for (const char* column : kColumns) line += std::string(line.empty() ? "" : "\t") + column;
    return line + "\n";
}

// Keeps tabs and line ends out of a field, since they separate fields and records. The backslash
// is doubled as well, so that a name holding a real backslash followed by t comes back as those
// two characters and not as a tab.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // A character with no special meaning stands for itself, which also turns a doubled
        // backslash into one.
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string Number(std::int64_t n) { return n < 0 ? std::string() : std::to_string(n); }

// The inverse of Number: an empty field, text that does not start with a number and a value out of
// range all give -1, the mark for unknown.
std::int64_t NumberOf(const std::string& text) {
    if (text.empty()) return -1;
    try {
        return std::stoll(text);
    } catch (...) {
        return -1;
    }
}

std::string Seconds(double s) {
    if (s < 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

// Empty fields are kept, so that columns stay at their index: "a", tab, tab, "b" gives three
// fields, the middle one empty. Even an empty line gives one field.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const auto tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

// A name that sorts in time: the UTC time to the microsecond, then the process.
std::string NewLogName(bool undo) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    char name[96];
    // The microseconds are padded to six digits because names are sorted as text: 42 becomes
    // 000042 and so comes before 000100. The -undo ending is what IsUndoLog looks for.
    std::snprintf(name, sizeof name, "%s.%06ldZ-%ld%s.tsv", stamp, static_cast<long>(now.tv_usec),
                  static_cast<long>(::getpid()), undo ? "-undo" : "");
    return name;
}

LogFile batchLog;
std::size_t written = 0;  // State.Record.programs already in the log
ExitProcedure savedExitProc = nullptr;

// Puts the saved procedure back in ExitProc, so that the exit chain goes on to whatever was
// installed before.
void WriteAtExit() {
    WritePending();
    ExitProc = savedExitProc;
}

}  // namespace

// Read finds the outcome by comparing with these words, so changing one leaves older lines that
// carry it without a match.
std::string_view OutcomeWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::Packed: return "packed";
        case Outcome::Refused: return "refused";
        case Outcome::Failed: return "failed";
        case Outcome::Stopped: return "stopped";
        case Outcome::TimedOut: return "timed out";
        case Outcome::DiskFull: return "disk full";
        case Outcome::NotMovedBack: return "not moved back";
        case Outcome::Skipped: return "skipped";
    }
    return "";
}

std::string StoppedBy(int signo) {
    switch (signo) {
        case 0: return "Ctrl-C";
        case SIGTERM: return "a signal (SIGTERM)";
        case SIGHUP: return "a signal (SIGHUP: the terminal went away)";
        case SIGQUIT: return "a signal (SIGQUIT)";
    }
    // Other signals are given by number: 2 becomes "a signal (2)".
    return "a signal (" + std::to_string(signo) + ")";
}

std::string_view FateWord(BackupFate fate) {
    switch (fate) {
        case BackupFate::None: return "";
        case BackupFate::Kept: return "kept";
        case BackupFate::Deleted: return "deleted";
        case BackupFate::NotDeleted: return "not deleted";
    }
    return "";
}

std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    return stamp;
}

// Call it only while no log is open, as fd_ is overwritten without being closed.
bool LogFile::Create(bool undo) {
    const std::string folder = platform::state::Folder("logs");
    if (folder.empty()) {
        problem_ = std::string("no state folder: ") + std::strerror(errno);
        return false;
    }
    path_ = folder + "/" + NewLogName(undo);
    // O_EXCL makes an existing file of that name an error, so one log can never continue or
    // replace another.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ = path_ + ": " + std::strerror(errno);
        path_.clear();
        return false;
    }
    const std::string header = Header();
    if (!platform::WriteAll(fd_, header.data(), header.size())) {
        problem_ = path_ + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Pruning comes after the new file is made, so the new log counts as one of those kept.
    PruneLogs();
    return true;
}

void LogFile::Write(const ProgramRecord& r, std::string_view outcomeWord) {
    // After a failed write fd_ is -1, so later calls do nothing and callers need not check each
    // one.
    if (fd_ < 0) return;
    std::string fate(FateWord(r.fate));
    if (!r.fateDetail.empty()) fate += ": " + r.fateDetail;
    // The backup is logged by its bare name: rfind gives npos when there is no slash, and npos + 1
    // is 0, which keeps the whole string.
    const std::string fields[kColumnCount] = {
        r.time,
        r.dosPath,
        Escaped(r.hostPath),
        std::string(outcomeWord),
        Escaped(r.outcome == Outcome::Stopped ? "by " + StoppedBy(r.signal) + "; " + r.detail : r.detail),
        Number(r.bytesBefore),
        Number(r.bytesAfter),
        r.hashBefore,
        r.hashAfter,
        Number(r.exitCode),
        Seconds(r.seconds),
        Escaped(r.backupHost.substr(r.backupHost.rfind('/') + 1)),
        Escaped(fate),
        Escaped(r.driveFolder)};
    std::string line;
    // The time must not be empty: a tab is added only once the line has text, and a line one field
    // short is skipped by Read.
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
    line += "\n";
    // Syncing each line means that a crash later in the run does not take the lines before it. The
    // problem is put together before close, which could change errno.
    if (!platform::WriteAll(fd_, line.data(), line.size()) || ::fdatasync(fd_) != 0) {
        problem_ = path_ + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

void LogFile::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    problem_.clear();
}

LogFile::~LogFile() { Reset(); }

void OpenBatchLog() {
    // A log that failed leaves its problem set, so a later batch of the same run does not try
    // again.
    if (batchLog.open() || !batchLog.problem().empty()) return;  // one log per run
    batchLog.Create();
}

void WritePending() {
    const auto& programs = State.Record.programs;
    // A record is written once, as it stands now; changes made to it afterwards do not reach the
    // log.
    for (; written < programs.size(); ++written) batchLog.Write(programs[written]);
}

const LogFile& BatchLog() { return batchLog; }

// Call it once: a second call would save WriteAtExit as its own predecessor and lose the procedure
// saved first.
void InstallLogExit() {
    savedExitProc = ExitProc;
    ExitProc = WriteAtExit;
}

void ResetBatchLog() {
    batchLog.Reset();
    written = 0;
}

std::vector<Entry> Read(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        why = "cannot read " + path;
        return {};
    }
    if (line + "\n" != Header()) {
        why = path + " is not a log of Zarnith's";
        return {};
    }
    std::vector<Entry> entries;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() != kColumnCount) continue;  // a line cut short by a crash
        Entry e;
        ProgramRecord& r = e.record;
        r.time = f[0];
        r.dosPath = f[1];
        r.hostPath = Unescaped(f[2]);
        e.outcomeWord = f[3];
        // A word that matches none, such as an undo log's "undone" or "left", leaves the record's
        // default outcome; the word itself stays in outcomeWord.
        for (Outcome o : {Outcome::Packed, Outcome::Refused, Outcome::Failed, Outcome::Stopped, Outcome::TimedOut,
                          Outcome::DiskFull, Outcome::NotMovedBack, Outcome::Skipped})
            if (OutcomeWord(o) == e.outcomeWord) r.outcome = o;
        // For a stopped program this already begins with "by ..." from Write; the signal is not
        // restored as a number.
        r.detail = Unescaped(f[4]);
        r.bytesBefore = NumberOf(f[5]);
        r.bytesAfter = NumberOf(f[6]);
        r.hashBefore = f[7];
        r.hashAfter = f[8];
        r.exitCode = static_cast<int>(NumberOf(f[9]));
        r.backup = Unescaped(f[11]);
        if (!r.backup.empty() && r.backup.find('/') == std::string::npos)  // always beside the program
            r.backupHost = r.hostPath.substr(0, r.hostPath.rfind('/') + 1) + r.backup;
        r.driveFolder = Unescaped(f[13]);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<std::string> Logs() {
    std::vector<std::string> logs;
    const std::string folder = platform::state::Folder("logs");
    if (folder.empty()) return logs;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return logs;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.ends_with(".tsv") && name[0] != '.') logs.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    // All paths share one folder, so sorting them sorts by time. PruneLogs and the search for the
    // last undoable run rely on this order.
    std::sort(logs.begin(), logs.end());
    return logs;
}

bool IsUndoLog(const std::string& path) { return path.ends_with("-undo.tsv"); }

bool StandsAsLeft(const ProgramRecord& r) {
    if (r.outcome != Outcome::Packed || r.hashAfter.empty()) return false;
    struct stat st {};
    // lstat makes a symbolic link at the place fail the test, and comparing sizes first settles a
    // changed length without hashing the file.
    if (::lstat(r.hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != r.bytesAfter) return false;
    return platform::HashOfFile(r.hostPath) == r.hashAfter;
}

void PruneLogs() {
    const std::vector<std::string> logs = Logs();
    if (logs.size() <= kRunsKept) return;
    // With 21 logs and 20 kept, only index 0 is looked at. A log spared here does not shift the
    // window, so more than kRunsKept can remain.
    for (std::size_t i = 0; i + kRunsKept < logs.size(); ++i) {
        std::string why;
        bool undoable = false;
        if (!IsUndoLog(logs[i]))
            for (const Entry& e : Read(logs[i], why))
                if ((undoable = StandsAsLeft(e.record))) break;
        // An old undo log goes without being read, and so does a log that Read rejects, since it
        // yields no entries.
        if (!undoable) ::unlink(logs[i].c_str());
    }
}

}  // namespace runlog
