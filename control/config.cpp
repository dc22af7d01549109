#include "control/config.h"

#include <string>

#include "control/io_result.h"
#include "control/program_state.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/runtime/exit_chain.h"

namespace {

// The rest of a setting line after its first character, at most maxChars in all; the
// line end is passed over.
template <std::size_t N>
void ReadSetting(ShortString<N>& value) {
    value = ReadChars(State.ConfigFile, N);
    ReadLineEnd(State.ConfigFile);
    value = State.ConfigFirstChar + value;
}

bool IsCommentStart(const ShortString<1>& c) { return c == "#" || c == " " || c == "-"; }

// Reads zarsetup.cnf once it is open: comment lines are skipped, setting lines give the
// path, the delay and the mode in that order; the fourth setting line ends the read.
void ReadSettings() {
    State.ConfigLineCount = 0;
    do {
        State.ConfigFirstChar = ReadChars(State.ConfigFile, 1);
        if (IsCommentStart(State.ConfigFirstChar)) {
            ReadLineEnd(State.ConfigFile);
            continue;
        }
        Inc(State.ConfigLineCount);
        switch (State.ConfigLineCount) {
            case 1: ReadSetting(State.CompressorPath); break;
            case 2: ReadSetting(State.DelaySetting); break;
            case 3: ReadSetting(State.ModeSetting); break;
            default: break;
        }
    } while (State.ConfigLineCount != 4);
}

// Asks for the compressor path until it names a file that opens for reading.
void CheckCompressorPath() {
    for (;;) {
        State.PathMissing = 0;
        if (State.CompressorPath.empty()) State.PathMissing = 1;
        Close(State.CompressorProbe);
        ClearIOResult();
        Assign(State.CompressorProbe, State.CompressorPath, PathOrigin::NamedByUser);
        Reset(State.CompressorProbe);
        if (IOResult() != 0) State.PathMissing = 1;
        if (State.PathMissing == 0) break;
        Write("Enter path for lzexe.exe (eg: c:\\pack\\lzexe.exe): ");
        State.CompressorPath = ReadLine(255);
    }
    Close(State.CompressorProbe);
    ClearIOResult();
}

// For standard error, should the program end at the path prompt: where the file belongs
// and what to put in it.
std::string MissingFileNote() {
    const std::string zarpack = platform::BundledZarpack();
    const std::string example = platform::InstalledFile("../share/doc/zarnith/examples/zarsetup.cnf");
    return "zarnith: zarsetup.cnf is still missing in " + platform::WorkingFolder() +
           ": put the compressor's path on its first line (" +
           (zarpack.empty() ? std::string("zarpack comes with Zarnith")
                            : "the zarpack that came with Zarnith is " + zarpack) +
           "), the delay (YES, NO  or ASK) on the second and the mode (slow or quick) on the third" +
           (example.empty() ? std::string() : ", as in " + example);
}

}  // namespace

void LoadConfiguration() {
    Assign(State.ConfigFile, "zarsetup.cnf");
    Reset(State.ConfigFile);
    if (IOResult() != 0) {
        platform::SetNoteAfterRestore(MissingFileNote());
        Write("Config file is missing: zarsetup.cnf");
        (void)ReadKey();
        WriteLn();
        State.CompressorPath = "";
        State.DelaySetting = "ASK";
        State.ModeSetting = "slow ";
    } else {
        ReadSettings();
        if (State.ModeSetting == "slow") State.ModeSetting = "slow ";
        Close(State.ConfigFile);
        CheckIO();
    }
    CheckCompressorPath();
    platform::SetNoteAfterRestore("");
}
