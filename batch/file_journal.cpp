#include "batch/file_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "batch/undo.h"
#include "control/program_state.h"
#include "platform/runtime/content_hash.h"

namespace {

namespace files = platform::files;
namespace journal = platform::journal;
using journal::Fields;

// The states as the journal spells them, in the order a record goes through them.
constexpr const char* kStateNames[] = {"started",    "result-checked", "copying",
                                       "moved-back", "backup-deleted", "closed"};

const char* StateName(FileStage stage) { return kStateNames[static_cast<int>(stage)]; }

std::optional<FileStage> StageNamed(const std::string& name) {
    for (int i = 0; i < 6; ++i)
        if (name == kStateNames[i]) return static_cast<FileStage>(i);
    return std::nullopt;
}

std::string Number(std::uint64_t n) { return std::to_string(n); }

// A mark as fields under a prefix: "p.dev", "p.ino", ...; a mark of nothing as "p=none".
void PutMark(Fields& fields, const std::string& prefix, const FileMark& mark, bool withHash) {
    if (!mark.present) {
        fields.emplace_back(prefix, "none");
        return;
    }
    fields.emplace_back(prefix + ".dev", Number(mark.id.device));
    fields.emplace_back(prefix + ".ino", Number(mark.id.inode));
    fields.emplace_back(prefix + ".size", std::to_string(mark.size));
    if (withHash) fields.emplace_back(prefix + ".hash", mark.hash);
}

std::uint64_t Unsigned(const std::string& text) { return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10); }

FileMark GetMark(const Fields& fields, const std::string& prefix) {
    FileMark mark;
    const std::string dev = journal::Field(fields, prefix + ".dev");
    if (dev.empty()) return mark;
    mark.present = true;
    mark.id = files::FileId{Unsigned(dev), Unsigned(journal::Field(fields, prefix + ".ino")), true};
    mark.size = static_cast<std::int64_t>(Unsigned(journal::Field(fields, prefix + ".size")));
    mark.hash = journal::Field(fields, prefix + ".hash");
    return mark;
}

// The batch's journal and the program in hand.
struct InHand {
    journal::Writer writer;
    bool usable = false;
    bool open = false;  // a record not yet closed
    FileRecord record;
} batch;

bool Write(FileStage stage, const Fields& fields, bool sync = true) {
    if (!batch.usable) {
        errno = ENOLCK;
        return false;
    }
    if (!batch.writer.Append(batch.record.number, StateName(stage), fields, sync)) return false;
    batch.record.stage = stage;
    return true;
}

// ---- Settling -------------------------------------------------------------------------

struct Settler {
    const FileRecord& r;
    journal::Writer* journalOut;
    bool dryRun;
    std::vector<std::string>& lines;
    BatchRecord::Settling* plan;
    bool packed = false;  // the packed program stands at the program's place

    void Say(const std::string& done, const std::string& wouldDo) {
        lines.push_back("zarnith: " + r.dosPath + ": " + (dryRun ? wouldDo : done));
    }
    bool LeaveAlone(const std::string& why) {
        lines.push_back("zarnith: " + r.dosPath + ": left alone, " + why + " (" + r.programPath + ")");
        return true;
    }

    // Whether the file is the one the mark records: the same file, or the same content.
    static bool Holds(const files::FileFacts& f, const FileMark& mark) {
        if (!mark.present || !f.exists || f.directory || f.size != mark.size) return false;
        if (f.id == mark.id) return true;
        return !mark.hash.empty() && platform::HashOfFile(f.hostPath) == mark.hash;
    }

    bool Remove(const files::FileFacts& f, const char* what) {
        Say("removed " + std::string(what) + " " + f.hostPath, "would remove " + std::string(what) + " " + f.hostPath);
        if (plan != nullptr) plan->removed.push_back(f.hostPath);
        if (dryRun) return true;
        const int error = files::RemoveHostIfSame(f.hostPath, f.id);
        if (error == 0) return true;
        lines.push_back("zarnith: " + r.dosPath + ": cannot remove " + f.hostPath + ": " + std::strerror(error));
        return false;
    }

    // Puts the original, or the packed program, at its place.
    bool Move(const std::string& from, const std::string& to, bool original) {
        const std::string what = original ? "the original" : "the packed program";
        Say("put " + what + " " + from + " back as " + to, "would put " + what + " " + from + " back as " + to);
        if (plan != nullptr) plan->moved.push_back({from, to, original});
        if (dryRun) return true;
        files::FileId moved;
        auto copying = [&](const files::FileId& made) {
            if (journalOut == nullptr) return true;
            Fields fields;
            const FileMark copy{true, made, 0, {}};
            PutMark(fields, "n", copy, false);
            return journalOut->Append(r.number, StateName(FileStage::Copying), fields);
        };
        const int error = files::MoveHostNoReplace(from, to, moved, copying);
        if (error == 0) return true;
        lines.push_back("zarnith: " + r.dosPath + ": cannot move " + from + " to " + to + ": " + std::strerror(error));
        return false;
    }

    // The file at a recorded name, also when the compressor spelled it in another case
    // (NAME.old, NAME.OLD): the only entry of the folder with that name in any case.
    static files::FileFacts AtName(const std::string& hostPath) {
        files::FileFacts f = files::ExamineHost(hostPath);
        if (f.exists) return f;
        const std::string spelled = platform::files::SpellingOnHost(hostPath);
        return spelled.empty() ? f : files::ExamineHost(spelled);
    }

    // Before "result checked": the compressor's leftovers go, the original comes back.
    bool Undo() {
        const files::FileFacts place = files::ExamineHost(r.programPath);
        const files::FileFacts backup = AtName(r.backupPath);
        const bool sharedName = r.resultPath == r.programPath;
        const files::FileFacts result = sharedName ? place : files::ExamineHost(r.resultPath);
        // What the compressor made: a file new at the result's name that may go.
        const bool fresh = result.exists && !(r.resultBefore.present && result.id == r.resultBefore.id);
        const bool appeared = fresh && IsCompressorsLeftover(result, r.program.id, r.program.hash, backup);
        const bool inPlace = Holds(place, r.program);
        const bool inBackup = !inPlace && Holds(backup, r.program);
        if (!inPlace && !inBackup) {
            // The compressor took the original away, leaving neither it nor a NAME.old: the
            // copy kept of it comes back to its free name.
            if (!place.exists && !backup.exists && !r.keptPath.empty() &&
                Holds(files::ExamineHost(r.keptPath), r.program)) {
                (void)Move(r.keptPath, r.programPath, true);
                return true;
            }
            return LeaveAlone("the original is neither at its name nor its NAME.old");
        }
        if (!inPlace && place.exists && !(sharedName && appeared)) return LeaveAlone("another file stands at its name");
        if (appeared && !Remove(result, "the half result")) return true;
        if (!r.tmpBefore.present) {
            const std::string folder = r.resultPath.substr(0, r.resultPath.rfind('/') + 1);
            const files::FileFacts tmp = AtName(folder + kCompressorTemporary);
            if (IsCompressorsLeftover(tmp, r.program.id, r.program.hash, backup) &&
                !Remove(tmp, "the compressor's work file"))
                return true;
        }
        if (!inPlace) (void)Move(backup.hostPath, r.programPath, true);
        return true;
    }

    // From "result checked": the move back finished.
    bool Finish() {
        files::FileFacts place = files::ExamineHost(r.programPath);
        packed = place.exists && place.id == r.result.id;
        if (packed) return true;  // moved, not yet noted
        if (r.resultPath == r.programPath) {
            packed = Holds(place, r.result);
            return packed ? true : LeaveAlone("the packed program has changed since");
        }
        const files::FileFacts result = files::ExamineHost(r.resultPath);
        if (!Holds(result, r.result)) {
            packed = Holds(place, r.result);
            return packed ? true : LeaveAlone("the packed program is no longer where it was left");
        }
        if (r.copy.present && place.exists && place.id == r.copy.id) {
            if (!Remove(place, "the partial copy")) return true;
            place = files::FileFacts{};
        }
        if (place.exists) return LeaveAlone("another file stands at its name");
        packed = Move(r.resultPath, r.programPath, false) && !dryRun;
        return true;
    }

    bool Run() {
        switch (r.stage) {
            case FileStage::Started: return Undo();
            case FileStage::ResultChecked:
            case FileStage::Copying: return Finish();
            default: return true;
        }
    }
};

}  // namespace

BatchLocks::Result BatchLocks::Take(const std::vector<files::FileId>& folders) {
    Release();
    std::vector<files::FileId> taken;
    for (const files::FileId& id : folders) {
        if (!id.valid || std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
        platform::state::FolderLock lock;
        if (!lock.Acquire(id.device, id.inode)) {
            const int error = errno;
            const bool busy = lock.busy();
            Release();
            errno = error;
            return busy ? Result::Busy : Result::Failed;
        }
        taken.push_back(id);
        locks_.push_back(std::move(lock));
    }
    return Result::Held;
}

void BeginBatchJournal(bool usable) {
    batch.open = false;
    batch.usable = usable;
    const files::FileId start = files::CurrentFolder();
    if (!start.valid) batch.usable = false;
    batch.writer.Begin(platform::state::IdentityName(start.device, start.inode));
}

void EndBatchJournal() {
    // A record still open (the process is being torn down without its way out) stays for
    // recovery, and so does its journal; so do records an earlier process left that
    // recovery could not settle yet.
    if (batch.writer.name().empty()) return;  // none begun (a dry run)
    std::vector<journal::Line> lines;
    const bool allClosed = !batch.open && journal::Read(batch.writer.name(), lines) && OpenRecords(lines).empty();
    batch.writer.End(batch.usable && allClosed);
    batch.open = false;
    batch.usable = false;
}

bool JournalStart(FileRecord record) {
    if (!batch.usable) {
        errno = ENOLCK;
        return false;
    }
    record.number = batch.writer.NewRecord();
    record.stage = FileStage::Started;
    batch.record = std::move(record);
    const FileRecord& r = batch.record;
    Fields fields{{"dos", r.dosPath},
                  {"path", r.programPath},
                  {"result", r.resultPath},
                  {"backup", r.backupPath},
                  {"kept", r.keptPath},
                  {"drive.dev", Number(r.driveFolder.device)},
                  {"drive.ino", Number(r.driveFolder.inode)}};
    PutMark(fields, "p", r.program, true);
    PutMark(fields, "r", r.resultBefore, false);
    PutMark(fields, "b", r.backupBefore, false);
    PutMark(fields, "t", r.tmpBefore, false);
    if (!Write(FileStage::Started, fields)) return false;
    batch.open = true;
    return true;
}

bool JournalResultChecked(const FileMark& result) {
    Fields fields;
    PutMark(fields, "c", result, true);
    if (!Write(FileStage::ResultChecked, fields)) return false;
    batch.record.result = result;
    return true;
}

bool JournalCopying(const files::FileId& copy) {
    Fields fields;
    const FileMark mark{true, copy, 0, {}};
    PutMark(fields, "n", mark, false);
    if (!Write(FileStage::Copying, fields)) return false;
    batch.record.copy = mark;
    return true;
}

// Unsynced, as "closed": recovery tells a move back made from one not made by the file at
// the program's place (the result's own identity), so a lost line costs nothing.
bool JournalMovedBack() { return Write(FileStage::MovedBack, {}, false); }

void JournalBackupDeleted() {
    if (batch.open) (void)Write(FileStage::BackupDeleted, {}, false);
}

void JournalClose() {
    if (!batch.open) return;
    // Unsynced: a lost "closed" only makes recovery close the record again.
    (void)Write(FileStage::Closed, {}, false);
    batch.open = false;
}

bool FileInHand() { return batch.open; }

void SettleFileInHand() {
    if (!batch.open) return;
    std::vector<std::string> lines;
    const FileStage stage = batch.record.stage;
    bool packed = false;
    if (SettleRecord(batch.record, &batch.writer, false, lines, &packed)) JournalClose();
    // A move back finished here counts as the batch's own (one already noted, from
    // "moved back" on, is counted where it was made).
    if (packed && (stage == FileStage::ResultChecked || stage == FileStage::Copying) &&
        !State.Record.programs.empty()) {
        ProgramRecord& program = State.Record.programs.back();  // the one in hand
        const std::string& backup = batch.record.backupPath;
        program.outcome = Outcome::Packed;
        program.detail = "moved back on the way out";
        program.bytesAfter = batch.record.result.size;
        program.hashAfter = batch.record.result.hash;
        program.backupHost = backup;
        program.backup = std::string(State.ExeDir.view()) + backup.substr(backup.rfind('/') + 1);
        program.fate = BackupFate::Kept;
    }
    for (auto& line : lines) State.Record.settled.push_back(std::move(line));
}

bool MarkFile(const std::string& hostPath, FileMark& mark) {
    const files::FileFacts f = files::ExamineHost(hostPath);
    if (!f.exists || f.directory) return false;
    mark.present = true;
    mark.id = f.id;
    mark.size = f.size;
    mark.hash = platform::HashOfFile(hostPath);
    return !mark.hash.empty();
}

bool SettleRecord(const FileRecord& record, journal::Writer* journalOut, bool dryRun, std::vector<std::string>& lines,
                  bool* packedInPlace, BatchRecord::Settling* plan) {
    Settler settler{record, journalOut, dryRun, lines, plan};
    const bool settled = settler.Run();
    if (packedInPlace != nullptr) *packedInPlace = settler.packed;
    return settled;
}

bool CloseRecord(journal::Writer& journalOut, long number) {
    return journalOut.Append(number, StateName(FileStage::Closed), {}, false);
}

std::vector<FileRecord> OpenRecords(const std::vector<journal::Line>& lines) {
    std::map<long, FileRecord> records;
    std::vector<long> order;
    for (const journal::Line& line : lines) {
        const auto stage = StageNamed(line.state);
        if (!stage) continue;
        if (*stage == FileStage::Started) {
            FileRecord r;
            r.number = line.record;
            r.dosPath = journal::Field(line.fields, "dos");
            r.programPath = journal::Field(line.fields, "path");
            r.resultPath = journal::Field(line.fields, "result");
            r.backupPath = journal::Field(line.fields, "backup");
            r.keptPath = journal::Field(line.fields, "kept");
            r.driveFolder = files::FileId{Unsigned(journal::Field(line.fields, "drive.dev")),
                                          Unsigned(journal::Field(line.fields, "drive.ino")), true};
            r.program = GetMark(line.fields, "p");
            r.resultBefore = GetMark(line.fields, "r");
            r.backupBefore = GetMark(line.fields, "b");
            r.tmpBefore = GetMark(line.fields, "t");
            // A record that does not say (written before LZEXE.TMP was noted): taken as
            // there before, so left alone.
            if (journal::Field(line.fields, "t").empty()) r.tmpBefore.present = true;
            if (records.find(line.record) == records.end()) order.push_back(line.record);
            records[line.record] = std::move(r);
            continue;
        }
        auto it = records.find(line.record);
        if (it == records.end()) continue;
        FileRecord& r = it->second;
        if (*stage == FileStage::ResultChecked) r.result = GetMark(line.fields, "c");
        if (*stage == FileStage::Copying) r.copy = GetMark(line.fields, "n");
        r.stage = std::max(r.stage, *stage);
    }
    std::vector<FileRecord> open;
    for (long number : order) {
        FileRecord& r = records[number];
        // A record without a path of its own (a damaged one) has nothing to settle.
        if (r.stage != FileStage::Closed && !r.programPath.empty() && r.program.present) open.push_back(std::move(r));
    }
    return open;
}
