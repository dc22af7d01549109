#include "batch/report.h"

#include <algorithm>
#include <vector>

#include "batch/batch.h"
#include "batch/recovery.h"
#include "control/program_state.h"
#include "platform/dos/dos_setup.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/plain_output.h"
#include "platform/dos/host_files.h"

namespace {

constexpr std::size_t kNamesShown = 12;  // a longer list ends in "and N more"

std::string Quantity(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line for a list of paths, or nothing when it is empty.
void ListLine(std::string& out, const std::string& title, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    out += "zarnith: " + title + " (" + std::to_string(paths.size()) + "):";
    for (std::size_t i = 0; i < paths.size() && i < kNamesShown; ++i) out += " " + paths[i];
    if (paths.size() > kNamesShown) out += " and " + std::to_string(paths.size() - kNamesShown) + " more";
    out += "\n";
}

std::vector<std::string> SkippedFor(SkipReason reason) {
    std::vector<std::string> paths;
    for (const auto& s : State.Record.skipped)
        if (s.reason == reason) paths.push_back(s.path);
    return paths;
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
        ListLine(out, "would pack", r.wouldPack);
    } else {
        out += "zarnith: " + Quantity(r.packed, "program", "programs") + " packed, " + std::to_string(r.bytesBefore) +
               " bytes before, " + std::to_string(r.bytesAfter) + " after\n";
    }
    ListLine(out, "skipped, on the skip list", SkippedFor(SkipReason::SkipList));
    ListLine(out, "skipped, a file of that name in the current folder", SkippedFor(SkipReason::Namesake));
    ListLine(out, "skipped, NAME.old present", SkippedFor(SkipReason::BackupPresent));
    ListLine(out, "skipped, produced by this run", SkippedFor(SkipReason::Produced));
    ListLine(out, "skipped, a new-style (NE/PE/LE/LX) executable", SkippedFor(SkipReason::NewStyle));
    ListLine(out, "skipped, one DOS name for several host files (case twins)", SkippedFor(SkipReason::CaseTwins));
    ListLine(out, "skipped, the folder changed after it was listed", SkippedFor(SkipReason::FolderChanged));
    ListLine(out, "refused by the compressor", SkippedFor(SkipReason::Refused));
    ListLine(out, "skipped, the journal cannot be written (" + r.journalProblem + ")", SkippedFor(SkipReason::NoJournal));
    ListLine(out, "not reached, *.exe names that are not 8.3", r.notDosNames);
    ListLine(out, "folders at depth 7 whose subfolders were not entered", r.notEntered);
    ListLine(out, "failed compressions, original kept", r.failedCompressions);
    ListLine(out, "failed moves, packed copy left in the current folder, .old kept", r.failedMoves);
    ListLine(out, "failed moves, not packed, original put back", r.movesUndone);
    ListLine(out, "new in the current folder after a failed compression, left alone", r.leftInCurrentFolder);
    ListLine(out, "backups the delete could not erase", r.backupsKept);
    for (const auto& problem : r.driveProblems) out += "zarnith: " + problem + ", nothing walked there\n";
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void InstallBatchSummary() { platform::SetSummaryAfterRestore(&SummaryText); }

std::string DriveFolderProblem(char letter) {
    const std::string& folder = platform::DriveTable().folders[letter - 'A'];
    if (folder.empty()) return std::string("drive ") + letter + ": is not mapped to a folder";
    if (!platform::files::Examine(std::string(1, letter) + ":\\").directory)
        return std::string("drive ") + letter + ": is mapped to " + folder + ", which is not a folder";
    return {};
}

void NoteDriveProblem(char letter) {
    if (letter < 'A' || letter > 'Z') return;
    std::string problem = DriveFolderProblem(letter);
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
    for (const std::string& line : RecoverJournals(true)) std::printf("%s\n", line.c_str());
    State.DriveLetter = letter;
    State.DryRun = true;
    const int status = RunProgram(DryRunBody);
    const std::string summary = BatchSummary();
    platform::WriteOutput(summary.empty() ? "zarnith: nothing to pack" : summary);
    return status;
}
