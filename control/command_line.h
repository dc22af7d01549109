// Zarnith's command line, read in one place: no argument runs the options screen on the
// terminal; each option that does something else is one entry of the table in
// command_line.cpp, which the reading, the usage text and the error messages all use.
#pragma once
#include <string>
#include <vector>

// What a command line asks for. `run` is null for the options screen; message is set
// (one line, without "zarnith: ") when the line is wrong, and status then tells the exit
// status (2, as for every usage error).
struct CommandLine {
    std::string option;  // the long name of the option given, or empty
    int (*run)(const std::vector<std::string>& operands) = nullptr;
    std::vector<std::string> operands;  // the words after the options
    std::string message;
    int status = 0;
};

CommandLine ReadCommandLine(int argc, char** argv);

// The text --help prints.
std::string UsageText();

// Reads the command line and does what it says; the process's exit status.
int RunCommandLine(int argc, char** argv);
