#include "batch/recovery.h"

#include "batch/file_journal.h"
#include "platform/dos/journal.h"
#include "platform/runtime/plain_output.h"

namespace {

namespace files = platform::files;
namespace journal = platform::journal;

// The start folder a journal belongs to, from its name (state::IdentityName).
files::FileId StartFolderOf(const std::string& name) {
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    if (std::sscanf(name.c_str(), "%llx-%llx%c", &device, &inode, &rest) != 2) return {};
    return files::FileId{device, inode, true};
}

void Recover(const std::string& name, bool dryRun, std::vector<std::string>& said, BatchRecord::Settling* plan) {
    const files::FileId start = StartFolderOf(name);
    if (!start.valid) return;  // not a journal of ours
    // The journal's own lock first: while its batch runs, its records are not ours.
    BatchLocks locks;
    // Held elsewhere: one line. Not to be had at all: the state folder's own trouble,
    // which the batch names when it meets it.
    const auto refused = [&](BatchLocks::Result result) {
        if (result == BatchLocks::Result::Busy)
            said.push_back("zarnith: the journal " + name + " is in use by another Zarnith process; left to it");
    };
    if (const auto taken = locks.Take({start}); taken != BatchLocks::Result::Held) return refused(taken);
    std::vector<journal::Line> lines;
    if (!journal::Read(name, lines)) {
        said.push_back("zarnith: cannot read the journal " + name);
        return;
    }
    const std::vector<FileRecord> records = OpenRecords(lines);
    std::vector<files::FileId> folders{start};
    for (const FileRecord& r : records) folders.push_back(r.driveFolder);
    if (const auto taken = locks.Take(folders); taken != BatchLocks::Result::Held) return refused(taken);

    journal::Writer writer;
    writer.Begin(name);
    bool allClosed = true;
    for (const FileRecord& r : records) {
        if (!SettleRecord(r, dryRun ? nullptr : &writer, dryRun, said, nullptr, plan) || dryRun) {
            allClosed = false;
            continue;
        }
        if (!CloseRecord(writer, r.number)) allClosed = false;
    }
    writer.End(!dryRun && allClosed);
}

}  // namespace

std::vector<std::string> RecoverJournals(bool dryRun, BatchRecord::Settling* plan) {
    std::vector<std::string> lines;
    for (const std::string& name : journal::List()) Recover(name, dryRun, lines, plan);
    return lines;
}

int RunRecover() {
    for (const std::string& line : RecoverJournals(false)) platform::WriteError(line);
    return 0;
}
