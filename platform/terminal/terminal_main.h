// The program's entry on a real terminal: checks the terminal, takes it over, runs body
// as the program and gives the terminal back as it was, whatever ends the program.
#pragma once

// Returns the process's exit status. --help and --version print and return without
// touching the screen.
int RunOnTerminal(int argc, char** argv, void (*body)());
