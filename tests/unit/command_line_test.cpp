// The command line: which option a line asks for, with its words, and each wrong line's
// message and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/command_line.h"

namespace {

// Runs the parser on words as main would get them: the program name goes in front as argv[0], and
// a null pointer closes the array without being counted in argc. The insert comes before the
// pointers are taken, because it can move the strings. The copy in args owns the characters until
// the call returns.
CommandLine Read(std::vector<std::string> args) {
    args.insert(args.begin(), "zarnith");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ReadCommandLine(static_cast<int>(args.size()), argv.data());
}

// Lines that are accepted: the message stays empty, and the option comes back under its long name,
// so "-h" reads as "help" and "-V" as "version".
TEST(CommandLine, EachOptionIsTakenWithItsWords) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {{}, "", {}},  // the options screen
        {{"--dry-run"}, "dry-run", {}},
        {{"--dry-run", "d:"}, "dry-run", {"d:"}},
        {{"D", "--dry-run"}, "dry-run", {"D"}},  // words may come first
        {{"--dry-run", "--", "-q"}, "dry-run", {"-q"}},
        {{"--recover"}, "recover", {}},
        {{"-h"}, "help", {}},
        {{"--help"}, "help", {}},
        {{"-V"}, "version", {}},
        {{"--vers"}, "version", {}},  // a long name may be cut while it is still one
    };
    for (const Case& c : cases) {
        const CommandLine line = Read(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(line.message, "");
        EXPECT_EQ(line.option, c.option);
        EXPECT_EQ(line.operands, c.operands);
        // Only the empty line, which asks for no option, may leave run null; every other row must
        // give something to run.
        EXPECT_EQ(line.run == nullptr, c.option.empty());
    }
}

// Lines that are refused: each gives status 2 and a null run, so a wrong line can start nothing.
TEST(CommandLine, AWrongLineIsAUsageErrorNamingTheWordAtFault) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"-x"}, "unknown argument '-x'"},
        {{"-hx"}, "unknown argument '-x'"},
        {{"C:"}, "unknown argument 'C:'"},
        {{"--", "--help"}, "unknown argument '--help'"},  // after "--" every word is a word
        {{"--version=1"}, "--version takes no value"},
        {{"--help", "-V"}, "--help and --version go one at a time"},
        {{"--help", "now"}, "--help takes nothing after it, not 'now'"},
        {{"--dry-run", "C", "extra"}, "--dry-run takes at most one drive letter and nothing after it, not 'extra'"},
    };
    for (const Case& c : cases) {
        const CommandLine line = Read(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The table holds just the part that differs; the program name and the pointer to --help
        // are the same for every message.
        EXPECT_EQ(line.message, "zarnith: " + c.message + " (see --help)");
        EXPECT_EQ(line.status, 2);
        EXPECT_EQ(line.run, nullptr);
    }
}

TEST(CommandLine, TheUsageTextNamesEveryOption) {
    const std::string usage = UsageText();
    // Searching backwards from position 0 can match only at the very start, so 0 means the text
    // begins with this line.
    EXPECT_EQ(usage.rfind("Usage: zarnith [--dry-run [DRIVE] | --recover | --undo [LOG] | --help | --version]\n", 0),
              0u);
    // The leading line end ties each entry to the start of a line. The help and version entries
    // also end in one, which fixes their whole line.
    for (const char* line :
         {"\n  --dry-run [DRIVE]  list what", "\n  --undo [LOG]       put every program",
          "\n  -h, --help         show this text and end\n", "\n  -V, --version      show the version and end\n"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

}  // namespace
