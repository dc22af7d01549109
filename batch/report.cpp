#include "batch/report.h"

#include <algorithm>
#include <vector>

#include "batch/batch.h"
#include "batch/recovery.h"
#include "batch/run_log.h"
#include "control/program_state.h"
#include "platform/dos/dos_setup.h"
#include "platform/dos/host_files.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/plain_output.h"

namespace {

std::string Quantity(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A heading and one line for each name under it, or nothing when there are none.
void List(std::string& out, const std::string& title, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    out += "zarnith: " + title + " (" + std::to_string(lines.size()) + "):\n";
    for (const auto& line : lines) out += "  " + line + "\n";
}

// The programs that ended so, each with what else there is to say about it.
// A stopped one, only if stopped by `signo` (0: Ctrl-C).
std::vector<std::string> Ended(Outcome outcome, int signo = 0) {
    std::vector<std::string> lines;
    for (const auto& p : State.Record.programs)
        if (p.outcome == outcome && (outcome != Outcome::Stopped || p.signal == signo))
            lines.push_back(p.dosPath + (!p.detail.empty() ? ": " + p.detail : ""));
    return lines;
}

std::vector<std::string> SkippedFor(SkipReason reason) {
    std::vector<std::string> paths;
    for (const auto& p : State.Record.programs)
        if (p.outcome == Outcome::Skipped && p.reason == reason) paths.push_back(p.dosPath);
    return paths;
}

void PackedList(std::string& out) {
    std::int64_t before = 0, after = 0;
    std::vector<std::string> lines;
    for (const auto& p : State.Record.programs) {
        if (p.outcome != Outcome::Packed) continue;
        before += p.bytesBefore;
        after += p.bytesAfter;
        lines.push_back(p.dosPath + ": " + std::to_string(p.bytesBefore) + " -> " + std::to_string(p.bytesAfter));
    }
    out += "zarnith: " + Quantity(lines.size(), "program", "programs") + " packed";
    if (lines.empty()) {
        out += "\n";
        return;
    }
    out += ", " + std::to_string(before) + " bytes before, " + std::to_string(after) + " after:\n";
    for (const auto& line : lines) out += "  " + line + "\n";
}

std::string SummaryText() { return BatchSummary(); }

// The batch of a dry run: pass after pass to the tree's end, which halts.
void DryRunBody() { RunBatch(); }

}  // namespace

std::string BatchSummary() {
    const BatchRecord& r = State.Record;
    std::string out;
    for (const auto& line : r.settled) out += line + "\n";
    if (!r.used) {
        if (!out.empty()) out.pop_back();
        return out;
    }
    if (State.DryRun) {
        List(out, "would pack", r.wouldPack);
        List(out, "left by a stopped batch, which recovery settles first (not counted)", r.leftForRecovery);
    } else {
        PackedList(out);
    }
    List(out, "skipped, on the skip list", SkippedFor(SkipReason::SkipList));
    List(out, "skipped, a file of that name in the current folder", SkippedFor(SkipReason::Namesake));
    List(out, "skipped, NAME.old present", SkippedFor(SkipReason::BackupPresent));
    List(out, "skipped, produced by this run", SkippedFor(SkipReason::Produced));
    List(out, "skipped, a new-style (NE/PE/LE/LX) executable", SkippedFor(SkipReason::NewStyle));
    List(out, "skipped, one DOS name for several host files (case twins)", SkippedFor(SkipReason::CaseTwins));
    List(out, "skipped, the folder changed after it was listed", SkippedFor(SkipReason::FolderChanged));
    List(out, "skipped, the journal cannot be written (" + r.journalProblem + ")", SkippedFor(SkipReason::NoJournal));
    List(out, "refused by the compressor", Ended(Outcome::Refused));
    List(out, "failed compressions", Ended(Outcome::Failed));
    // Ctrl-C at the compressor stops one program and the batch goes on; a signal may then
    // stop another: each is listed under what stopped it.
    std::vector<int> stoppers;
    for (const auto& p : r.programs)
        if (p.outcome == Outcome::Stopped && std::find(stoppers.begin(), stoppers.end(), p.signal) == stoppers.end())
            stoppers.push_back(p.signal);
    for (int signo : stoppers) List(out, "stopped by " + runlog::StoppedBy(signo), Ended(Outcome::Stopped, signo));
    List(out, "timed out (ZARNITH_DOS_TIMEOUT)", Ended(Outcome::TimedOut));
    List(out, "disk full", Ended(Outcome::DiskFull));
    List(out, "not moved back", Ended(Outcome::NotMovedBack));
    List(out, "new in the current folder after a failed compression, left alone", r.leftInCurrentFolder);
    List(out, "not reached, *.exe names that are not 8.3", r.notDosNames);
    List(out, "folders at depth 7 whose subfolders were not entered", r.notEntered);
    std::vector<std::string> kept;
    for (const auto& p : r.programs)
        if (p.fate == BackupFate::NotDeleted)
            kept.push_back(p.backup + (p.fateDetail.empty() ? "" : ": " + p.fateDetail));
    List(out, "backups the delete could not erase", kept);
    if (r.notExecuted > 0 && r.executed == 0)
        out +=
            "zarnith: Execute Automatically ran no program: it runs one only after a menu answered with its "
            "first choice (CONTINUE, DELETE or EXECUTE); menus come with the delay \"ASK\" or an option set to "
            "Ask\n";
    for (const auto& problem : r.driveProblems) out += "zarnith: " + problem + ", nothing walked there\n";
    if (!State.DryRun) {
        const runlog::LogFile& log = runlog::BatchLog();
        if (!log.path().empty()) out += "zarnith: log: " + log.path() + "\n";
        if (!log.problem().empty()) out += "zarnith: the log could not be written: " + log.problem() + "\n";
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void InstallBatchSummary() { platform::SetSummaryAfterRestore(&SummaryText); }

std::string DriveFolderProblem(char letter) {
    const std::string& folder = platform::DriveTable().folders[drivemap::Slot(letter - 'A')];
    if (folder.empty()) return std::string("drive ") + letter + ": is not mapped to a folder";
    if (!platform::files::Examine(std::string(1, letter) + ":\\").directory)
        return std::string("drive ") + letter + ": is mapped to " + folder + ", which is not a folder";
    return {};
}

void NoteDriveProblem(char letter) {
    // A typed drive key is taken as it is: a small letter names its capital's drive, any
    // other key names none.
    const auto key = static_cast<unsigned char>(letter);
    std::string problem;
    if (std::isalpha(key) && key < 128) {
        problem = DriveFolderProblem(static_cast<char>(std::toupper(key)));
    } else {
        problem = "the drive typed, " +
                  (key >= 32 && key < 127 ? "'" + std::string(1, letter) + "'" : "key " + std::to_string(key)) +
                  ", is no letter A to Z";
    }
    auto& problems = State.Record.driveProblems;
    if (!problem.empty() && std::find(problems.begin(), problems.end(), problem) == problems.end())
        problems.push_back(std::move(problem));
}

int RunDryRun(char letter) {
    platform::InitDosFromEnvironment();
    if (const std::string problem = DriveFolderProblem(letter); !problem.empty()) {
        platform::WriteError("zarnith: " + problem);
        return 1;
    }
    for (const std::string& line : RecoverJournals(true, &State.Record.recovery)) platform::WriteOutput(line);
    State.DriveLetter = letter;
    State.DryRun = true;
    const int status = RunProgram(DryRunBody);
    const std::string summary = BatchSummary();
    platform::WriteOutput(summary.empty() ? "zarnith: nothing to pack" : summary);
    return status;
}
