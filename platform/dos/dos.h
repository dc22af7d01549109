// DOS file, directory, drive and program services, carried out on the host.
//
// Drives map onto host folders (the drive table); names are DOS 8.3 names in capitals;
// errors are DOS codes. Every operation leaves its result for IOResult (0 = success);
// reads of an open text file check themselves and end the program on failure.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/io_result.h"
#include "platform/runtime/short_string.h"

using PathStr = ShortString<79>;
using DirStr = ShortString<67>;
using NameStr = ShortString<8>;
using ExtStr = ShortString<4>;

// Where a path comes from. Every path the system builds from a drive letter and DOS names
// is a DOS path and stays inside its drive. Only a program path the user names (the
// compressor's, in zarsetup.cnf or typed at the prompt) may also be a host path: one that
// begins with "/" is taken as the host names it. Such a path is not cut to 79 characters.
enum class PathOrigin { Built, NamedByUser };

// A file variable: a text file, or a name to erase or rename.
struct FileVar {
    std::string name;  // as assigned: at most 79 characters unless the user named it
    PathOrigin origin = PathOrigin::Built;
    enum class Mode { Closed, Input, Output } mode = Mode::Closed;
    int handle = -1;        // host descriptor while open
    std::string readAhead;  // buffered input of a text file
    std::size_t readPos = 0;
    bool atEnd = false;
};
using TextFile = FileVar;

void Assign(FileVar& f, std::string_view name, PathOrigin origin = PathOrigin::Built);
void Reset(FileVar& f);    // open to read; only a regular file opens
void Rewrite(FileVar& f);  // create or empty, open to write
// Creates a new empty file, open to write, never touching one that is there: a name that
// exists fails with 80 (file exists) and is left as it was.
void RewriteNew(FileVar& f);
void Close(FileVar& f);
void Erase(FileVar& f);
void Rename(FileVar& f, std::string_view newName);

// Text reads. ReadChars reads at most maxChars characters of the current line, stopping
// before a line end or Ctrl-Z; ReadLineEnd skips through the line end. End of file reads
// as Ctrl-Z. A failed read is a run-time error.
std::string ReadChars(TextFile& f, std::size_t maxChars);
void ReadLineEnd(TextFile& f);

// Free bytes of a drive: 0 = current drive, 1 = A:, 2 = B: ...; -1 for a drive that does
// not exist. Wider than DOS's 32 bits, so that today's disks read true.
std::int64_t DiskFree(std::uint8_t drive);

// Directory search.
constexpr std::uint8_t ReadOnly = 0x01, Hidden = 0x02, SysFile = 0x04, VolumeID = 0x08, Directory = 0x10,
                       Archive = 0x20, AnyFile = 0x3F;
struct SearchState;
struct SearchRec {
    std::uint8_t Attr = 0;
    std::int32_t Time = 0;
    std::int32_t Size = 0;
    ShortString<12> Name;
    std::shared_ptr<SearchState> state;  // the listing in progress
};
extern int DosError;
void FindFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec);
void FindNext(SearchRec& rec);

// Tries name as given (relative to the current directory), then in each directory of
// the semicolon-separated list; the first path where a plain file exists, else empty.
std::string FSearch(std::string_view name, std::string_view dirList);
void FSplit(std::string_view path, DirStr& dir, NameStr& name, ExtStr& ext);

// Runs a program and waits for it; DosError tells whether it could be started.
void Exec(std::string_view path, std::string_view args, PathOrigin origin = PathOrigin::Built);
// How the last program run by Exec ended: its exit code in the low byte, and in the high
// byte 0 for a normal end or 1 when it was stopped (a signal). 0 when none could start.
std::uint16_t DosExitCode();
// How the last program run by Exec came to its end: on its own, by a Ctrl-C typed for it
// (it did not end cleanly after it), or by the time limit of a DOS program.
enum class ExecEnding { OnItsOwn, Interrupted, TimedOut };
ExecEnding LastExecEnding();
void SwapVectors();

// While one lives, the DOS programs Exec runs share one DOSBox session, started by the
// first of them and ended with the last ProgramBatch (a batch's end, or Zarnith's);
// outside one each DOS program has a DOSBox of its own.
class ProgramBatch {
public:
    ProgramBatch();
    ~ProgramBatch();
    ProgramBatch(const ProgramBatch&) = delete;
    ProgramBatch& operator=(const ProgramBatch&) = delete;
};

// Software interrupts: 33h is the mouse driver.
struct Registers {
    std::uint16_t AX = 0, BX = 0, CX = 0, DX = 0;
};
void Intr(std::uint8_t interrupt, Registers& regs);

namespace platform {
// Fresh DOS state: no pending I/O result, DosError 0, and the drive table set up again
// from the environment at the next call (see platform/dos/dos_setup.h).
void ResetDos();
}  // namespace platform
