// Kept apart: the terminfo header defines macros with common names.
#include "platform/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>

namespace platform::terminal {

int TerminalColourCount(int fd) {
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return 0;
    int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    return colours > 0 ? colours : 0;
}

}  // namespace platform::terminal
