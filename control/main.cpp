#include "control/main_cycle.h"
#include "platform/terminal_main.h"

int main(int argc, char** argv) { return RunOnTerminal(argc, argv, ZarnithMain); }
