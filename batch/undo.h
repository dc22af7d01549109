// The undo of a compressor run that failed, was stopped, or whose result could not be
// moved back: the one rule for the file stage, and for whatever finishes a run Zarnith
// could not finish itself.
//
// The original goes back under its own name from its backup, when that name is free and
// the backup holds the original's content. In the start folder (the user's own: a
// download or an editor's file may appear there meanwhile) only two names are ever
// removed: LZEXE.TMP and a half result under the program's name, each only when it was
// absent before the run and holds neither the original's content nor the backup's. Every
// other name new there is left alone and named.
#pragma once
#include <string>
#include <vector>

#include "platform/dos/host_files.h"

// What stood before the compressor ran on a program.
struct RunStart {
    std::string program;     // its DOS path
    std::string backup;      // its NAME.old
    std::string resultName;  // its name, under which the result comes into the start folder
    std::string hostName;    // its last name as the host spells it
    platform::files::FileFacts original;
    std::string originalHash;             // empty when it could not be read
    bool resultNameTaken = false;         // by something other than the program itself
    bool tmpNameTaken = false;            // LZEXE.TMP
    std::vector<std::string> startNames;  // every name of the start folder, sorted
};

// Takes what stands now, just before the compressor starts on `program` (a DOS path with
// its backup's, whose result comes into the start folder as `resultName`).
RunStart TakeRunStart(const std::string& program, const std::string& backup, const std::string& resultName,
                      const platform::files::FileFacts& original);

// The rule above for one name of the start folder that was free before the run: whether
// the file standing there now is the compressor's own leftover, which may go. It is not
// the original itself and holds neither the original's content nor the backup's (the
// file at NAME.old now, or nothing); only a proven difference counts, as a content that
// cannot be read may be either. The file stage and the journal's settling both ask it.
bool IsCompressorsLeftover(const platform::files::FileFacts& file, const platform::files::FileId& original,
                           const std::string& originalHash, const platform::files::FileFacts& backup);

// The name the compressor writes its work in progress under, in the start folder.
inline constexpr const char* kCompressorTemporary = "LZEXE.TMP";

// Puts the original back under its own name from its backup, by the rule above. Whether
// the program's name now holds the original.
bool PutOriginalBack(const RunStart& start);

// The whole undo of a failed or stopped run. The host paths of the names new in the
// start folder that were left alone.
std::vector<std::string> UndoRun(const RunStart& start);
