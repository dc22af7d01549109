// What the terminal description (terminfo) says about the terminal.
#pragma once

namespace platform::terminal {

// Number of colours the terminal named by TERM offers; 0 when it is not known.
int TerminalColourCount(int fd);

}  // namespace platform::terminal
