#include "platform/terminal_main.h"

#include <cstdio>

int RunOnTerminal(int, char**, void (*)()) {
    std::fputs("zarnith: the terminal host is not built yet\n", stderr);
    return 1;
}
