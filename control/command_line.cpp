/*
 * Turns the argument vector into one action and runs it. The table kOptions drives everything:
 * ReadCommandLine builds the getopt_long input from it, UsageText prints it, and the error
 * messages take their wording from it. Reading runs no action: it returns a CommandLine holding
 * either an error message and status or the chosen function and its operands. RunCommandLine then
 * reports the error, calls that function, or, with no option given, starts ZarnithMain on the
 * terminal. Checks on what an operand says, such as the drive letter, are left to the option's own
 * function.
 */
#include "control/command_line.h"

#include <getopt.h>

#include <cctype>
#include <string_view>

#include "batch/recovery.h"
#include "batch/report.h"
#include "batch/run_undo.h"
#include "control/main_cycle.h"
#include "platform/dos/dos_setup.h"
#include "platform/runtime/plain_output.h"
#include "platform/terminal/terminal_main.h"

namespace {

constexpr int kUsageError = 2;

// The unused parameter is there because the table's run pointer fixes the signature.
int PrintUsage(const std::vector<std::string>&) {
    platform::WriteOutput(UsageText());
    // Where this run would read the file, and where the zarpack to name in it is.
    const std::string zarpack = platform::BundledZarpack();
    platform::WriteOutput("Here zarsetup.cnf is read from " + platform::WorkingFolder() + "; zarpack is " +
                          (zarpack.empty() ? std::string("installed beside zarnith") : zarpack) + ".");
    return 0;
}

int PrintVersion(const std::vector<std::string>&) {
    platform::WriteOutput("zarnith " ZARNITH_VERSION);
    return 0;
}

// Without an operand the drive is C; ReadCommandLine has already refused a second operand.
int DryRun(const std::vector<std::string>& operands) {
    char letter = 'C';
    if (!operands.empty()) {
        const std::string& text = operands[0];
        // The empty test comes first, so text[0] is a real character. "d" and "D:" pass; "CD"
        // fails on its second character and "C:\" on its length. The cast matters because isalpha
        // is undefined for negative char values.
        if (text.empty() || text.size() > 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
            (text.size() == 2 && text[1] != ':')) {
            platform::WriteError("zarnith: --dry-run takes a drive letter (such as C or D:), not '" + text + "'");
            return kUsageError;
        }
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return RunDryRun(letter);
}

// Every option. Each does one thing instead of the options screen; they go one at a time.
struct Option {
    const char* name;      // --name
    // With 0 the option has only its long form, and CodeOf gives it a number from 0x100 up, out of
    // reach of any letter.
    char letter;           // -letter, or 0
    const char* operands;  // its words after the options, for the usage text; or ""
    std::size_t maxOperands;
    // Read only when maxOperands is above 0; a limit of 0 has a message of its own.
    const char* mostWords;  // for the message when more come: "one drive letter"
    const char* help;       // for the usage text; a line end goes on in the help column
    int (*run)(const std::vector<std::string>& operands);
};
// The order here is the order in the usage text. CodeOf finds an entry's index by its address, so
// entries must be passed on by reference; a copy would give a wrong code.
constexpr Option kOptions[] = {
    {"dry-run", 0, "[DRIVE]", 1, "one drive letter",
     "list what a batch on DRIVE (default C) would pack and\nskip, and what recovery would do, changing nothing, and "
     "end",
     DryRun},
    {"recover", 0, "", 0, "", "finish or undo the batches a crash left unfinished, and end",
     [](const std::vector<std::string>&) { return RunRecover(); }},
    {"undo", 0, "[LOG]", 1, "one log",
     "put every program the last run packed (or LOG's run)\nback as it was before the run, and end",
     [](const std::vector<std::string>& operands) {
         // No operand becomes a null pointer, which stands for the last run; otherwise the pointer
         // stays valid for the call, since the caller owns the strings.
         return RunUndo(operands.empty() ? nullptr : operands[0].c_str());
     }},
    {"help", 'h', "", 0, "", "show this text and end", PrintUsage},
    {"version", 'V', "", 0, "", "show the version and end", PrintVersion},
};

// The closing empty line separates this text from the option list that UsageText adds after it.
constexpr char kAbout[] =
    "Zarnith runs the LZEXE compressor over every DOS program on a drive, from a\n"
    "full-screen options screen. It takes no other arguments: the options are chosen on the\n"
    "screen and the compressor is named in zarsetup.cnf in the current folder.\n"
    "\n"
    "zarsetup.cnf, read from the folder zarnith is started in, holds three lines: the\n"
    "compressor's path (LZEXE.EXE by its DOS path, or zarpack, the packer that comes\n"
    "with Zarnith), the delay (YES, NO  or ASK) and the mode (slow or quick).\n"
    "\n"
    "DOS drives are host folders named by ZARNITH_DRIVE_A ... ZARNITH_DRIVE_Z;\n"
    "without ZARNITH_DRIVE_C, drive C is the current folder.\n"
    "\n"
    "Without a mouse: where the options screen waits for a click (the screen, the\n"
    "drop-down lists, the about box), the arrow keys move the pointer one cell and\n"
    "Space clicks the left button; ESC is the right button. On the screen and in an\n"
    "open list Tab moves the pointer to the next field (banner, drive, delay, mode,\n"
    "each mark, START WORKING; the next entry of the list) and Shift-Tab to the one\n"
    "before, and Enter clicks as Space does. Elsewhere they are keys.\n"
    "ESCDELAY (milliseconds, 100 when unset) tells ESC from a key sequence; a key\n"
    "typed sooner after ESC is Alt with that key.\n"
    "\n"
    "Execute Automatically runs a packed program only after a menu of the Workwindow\n"
    "was answered with its first choice (CONTINUE, DELETE or EXECUTE): with the delay\n"
    "NO and no option set to Ask no menu is shown, and it runs nothing.\n"
    "\n"
    "Each run is logged in $XDG_STATE_HOME/zarnith/logs (~/.local/state/zarnith/logs).\n"
    "Exit status: 0 when no program failed; 1 when one failed, was stopped, timed out,\n"
    "met a full disk or was not moved back, and after a run-time error; 130 after\n"
    "Ctrl-Break; 2 for a wrong command line.\n"
    "\n";

std::string Spelled(const Option& o) { return std::string("--") + o.name; }

std::string WithOperands(const Option& o) {
    return Spelled(o) + (*o.operands != '\0' ? std::string(" ") + o.operands : "");
}

// What getopt_long gives for the option.
int CodeOf(const Option& o) { return o.letter != 0 ? o.letter : 0x100 + static_cast<int>(&o - kOptions); }

// The message gets its program name and help hint here, so RunCommandLine writes it unchanged. A
// message that isn't empty is what marks the line as wrong.
CommandLine Wrong(const std::string& message) {
    return {{}, nullptr, {}, "zarnith: " + message + " (see --help)", kUsageError};
}

}  // namespace

std::string UsageText() {
    std::string usage = "Usage: zarnith [";
    // The first entry is told by its address and gets no separator: "--dry-run [DRIVE] | --recover
    // | ...".
    for (const Option& o : kOptions) usage += (&o != kOptions ? " | " : "") + WithOperands(o);
    usage += "]\n" + std::string(kAbout);
    constexpr std::size_t kHelpColumn = 21;
    for (const Option& o : kOptions) {
        std::string line = (o.letter != 0 ? std::string("  -") + o.letter + ", " : std::string("  ")) + WithOperands(o);
        // Pads to the help column, yet leaves at least one space after a longer entry. "
        // --dry-run [DRIVE]" has 19 characters and gets two spaces.
        line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
        for (const char* c = o.help; *c != '\0'; ++c)
            line += *c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, *c);
        usage += line + "\n";
    }
    return usage;
}

CommandLine ReadCommandLine(int argc, char** argv) {
    std::vector<option> longs;
    std::string letters;
    for (const Option& o : kOptions) {
        // Declared without an argument even where operands are allowed: in "--dry-run D" the D
        // stays an ordinary word and is counted below, while "--dry-run=D" is an error.
        longs.push_back({o.name, no_argument, nullptr, CodeOf(o)});
        if (o.letter != 0) letters += o.letter;
    }
    // getopt_long finds the end of the array by this all-zero entry.
    longs.push_back({nullptr, 0, nullptr, 0});

    const Option* chosen = nullptr;
    opterr = 0;  // the messages are Zarnith's own
    optind = 0;  // a fresh scan, also for a second call
    for (int c; (c = ::getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr)) != -1;) {
        const Option* found = nullptr;
        for (const Option& o : kOptions)
            if (c == CodeOf(o)) found = &o;
        // An unmatched code is getopt_long's error return. optopt then holds the code of a known
        // option that was given a value, the character of an unknown short option, or 0 for an
        // unknown long one, whose word is the one just passed.
        if (found == nullptr) {
            for (const Option& o : kOptions)
                if (optopt == CodeOf(o)) return Wrong(Spelled(o) + " takes no value");
            const std::string word = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            return Wrong("unknown argument '" + word + "'");
        }
        // Repeating the same option is accepted; only two different ones clash.
        if (chosen != nullptr && chosen != found)
            return Wrong(Spelled(*chosen) + " and " + Spelled(*found) + " go one at a time");
        chosen = found;
    }
    CommandLine line;
    for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
    // Without an option no operand is allowed, so a stray word is reported instead of opening the
    // options screen.
    const std::size_t allowed = chosen != nullptr ? chosen->maxOperands : 0;
    if (line.operands.size() > allowed) {
        // The index equal to the limit is the first word too many: for "--dry-run C D" the limit
        // is 1 and the message names D.
        const std::string& extra = line.operands[allowed];
        if (chosen == nullptr) return Wrong("unknown argument '" + extra + "'");
        if (allowed == 0) return Wrong(Spelled(*chosen) + " takes nothing after it, not '" + extra + "'");
        return Wrong(Spelled(*chosen) + " takes at most " + chosen->mostWords + " and nothing after it, not '" + extra +
                     "'");
    }
    if (chosen != nullptr) {
        line.option = chosen->name;
        line.run = chosen->run;
    }
    return line;
}

int RunCommandLine(int argc, char** argv) {
    const CommandLine line = ReadCommandLine(argc, argv);
    if (!line.message.empty()) {
        platform::WriteError(line.message);
        return line.status;
    }
    // A null run means no option was given, as every table entry has a function.
    if (line.run != nullptr) return line.run(line.operands);
    return RunOnTerminal(ZarnithMain);
}
