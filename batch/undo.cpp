/*
 * Before a run, a snapshot is taken of the original and the start folder; the undo compares it
 * with what stands there now. Leftovers go first, because a half result under the program's own
 * name would block the original's return, and because judging them needs the backup still in
 * place. The new names are listed last, so removed leftovers are not among them.
 */
#include "batch/undo.h"

#include <algorithm>
#include <iterator>

namespace {

namespace files = platform::files;

// Removes the compressor's own file at `dosName` in the start folder, by the rule above.
void RemoveIfTheCompressors(const std::string& dosName, bool takenBefore, const RunStart& start) {
    if (takenBefore) return;
    const files::FileFacts file = files::Examine(dosName);
    // The id of the file just judged goes along, tying the removal to that file and not merely to
    // its name.
    if (IsCompressorsLeftover(file, start.original.id, start.originalHash, files::Examine(start.backup)))
        (void)files::RemoveIfSame(dosName, file.id);
}

}  // namespace

bool IsCompressorsLeftover(const files::FileFacts& file, const files::FileId& original, const std::string& originalHash,
                           const files::FileFacts& backup) {
    if (!file.exists || file.directory || file.id == original || originalHash.empty()) return false;
    const std::string hash = files::ContentHashOfSame(file);
    if (hash.empty() || hash == originalHash) return false;
    // Different sizes already prove different contents, so a backup of 1000 bytes beside a file of
    // 900 is not hashed.
    if (backup.exists && !backup.directory && backup.size == file.size) {
        const std::string backupHash = files::ContentHashOfSame(backup);
        if (backupHash.empty() || backupHash == hash) return false;
    }
    return true;
}

RunStart TakeRunStart(const std::string& program, const std::string& backup, const std::string& resultName,
                      const files::FileFacts& original) {
    RunStart start;
    start.program = program;
    start.backup = backup;
    start.resultName = resultName;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    start.hostName = original.hostPath.substr(original.hostPath.rfind('/') + 1);
    start.original = original;
    start.originalHash = files::ContentHashOf(program);
    const files::FileFacts before = files::Examine(resultName);
    // The original standing at this name does not count as taken, or its half result could not be
    // removed later.
    start.resultNameTaken = before.exists ? before.id != original.id : files::HostNameTaken(resultName);
    start.tmpNameTaken = files::HostNameTaken(kCompressorTemporary);
    start.startNames = files::CurrentFolderNames();
    return start;
}

bool PutOriginalBack(const RunStart& start) {
    const files::FileFacts now = files::Examine(start.program);
    if (now.exists) return now.id == start.original.id;
    const files::FileFacts backup = files::Examine(start.backup);
    if (!backup.exists || backup.directory) return false;
    // The same id is enough even when the original's hash is empty.
    const bool isOriginal =
        backup.id == start.original.id || (!start.originalHash.empty() && backup.size == start.original.size &&
                                           files::ContentHashOf(start.backup) == start.originalHash);
    if (!isOriginal) return false;
    files::FileId moved;
    return files::MoveNoReplace(start.backup, start.program, start.hostName, moved) == 0;
}

std::vector<std::string> UndoRun(const RunStart& start) {
    RemoveIfTheCompressors(start.resultName, start.resultNameTaken, start);
    RemoveIfTheCompressors(kCompressorTemporary, start.tmpNameTaken, start);
    (void)PutOriginalBack(start);

    const std::vector<std::string> now = files::CurrentFolderNames();
    std::vector<std::string> fresh;
    // Both lists must be sorted alike: from A, B before and A, C now, only C comes out.
    std::set_difference(now.begin(), now.end(), start.startNames.begin(), start.startNames.end(),
                        std::back_inserter(fresh));
    std::string folder = files::CurrentFolderPath();
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (auto& name : fresh) name = folder + name;
    return fresh;
}
