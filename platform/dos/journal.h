// The journal of a start folder: what the batch is doing to each program, written down
// and synced before each step is taken, so that a batch stopped at any moment (SIGKILL,
// a power cut) can be finished or undone by the next start.
//
// A journal is one file in the state folder's journal/, named by the identity of the
// start folder it belongs to (state::IdentityName). It is a list of lines appended one
// after another; each line is one state of one record:
//
//   <record> <state> <key>=<value> ... #<check>
//
// Values are escaped (%XX for blanks, controls, '%', '=', '#' and bytes above 126), so
// host paths of any spelling fit on one line. The check is a hash of the line before it:
// a line torn by a crash in the middle of its writing fails it and is left out, as if it
// had never been written (its step was not taken either: the line is synced first).
//
// This layer only writes, syncs and reads lines; what the states mean and what is done
// about them belongs to the batch. The holder of the start folder's lock (state_folder.h)
// is the only writer of its journal.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::journal {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Line {
    long record = 0;
    std::string state;
    Fields fields;
};

// The value of key in fields, or empty.
std::string Field(const Fields& fields, std::string_view key);

// Appends to the journal `name`, made on the first line written (the journal/ folder is
// synced then, so that the new file itself survives a crash).
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // The journal this writer appends to; records are numbered on from the highest one
    // already in it.
    void Begin(std::string name);
    // A record number not used in this journal yet.
    long NewRecord();
    // Appends one line; with sync, the file's data reaches the disk before it returns.
    // False when the line cannot be written and synced (errno tells why): its step must
    // not be taken.
    bool Append(long record, std::string_view state, const Fields& fields, bool sync = true);
    // Done with the journal; with remove (every record closed) the file goes too.
    void End(bool remove);
    const std::string& name() const { return name_; }

private:
    bool OpenFile();
    std::string name_;
    int fd_ = -1;
    long next_ = 1;
    bool numbered_ = false;
};

// The names of the journals in the state folder (none when it cannot be had).
std::vector<std::string> List();
// The journal's lines in their order, torn or damaged ones left out. False when it cannot
// be read.
bool Read(const std::string& name, std::vector<Line>& lines);

// Tests make the writing of a line fail as a full disk or a read-only state folder would:
// the hook is asked before each line with its state, and a non-zero errno it returns is
// that line's failure. An empty hook ends the injection.
void InjectFault(std::function<int(std::string_view state)> hook);

}  // namespace platform::journal
