// The program's entry on a real terminal: checks the terminal, takes it over, runs body
// as the program and gives the terminal back as it was, whatever ends the program.
#pragma once

// Returns the process's exit status.
int RunOnTerminal(void (*body)());
