// The tty session: the terminal's modes and screen taken over and given back, and the
// signals that must reach the program or give the terminal back on their own.
//
// While the session is open, a fault (SIGSEGV, SIGABRT, SIGBUS, SIGFPE) first gives the
// terminal back and ends the program; SIGTERM, SIGHUP and SIGQUIT are noted for the
// program's flow to end by (exit_chain.h; a second one ends it at once); SIGINT, SIGWINCH
// and a continue after a stop are noted as flags. Each wakes the wait through a pipe.
#pragma once
#include <string>

namespace platform::terminal {

// The terminal's own bytes that take its screen over (alternate screen, no autowrap,
// cleared) and give it back; mouse reports are turned on and off beside them.
struct TtySequences {
    std::string takeOver, restore;
};

// Puts the terminal on inFd/outFd into raw mode and takes the screen over. False with a
// one-line reason when it cannot; nothing is left changed then.
bool OpenTtySession(int inFd, int outFd, const TtySequences& sequences, std::string& reason);
// Gives the terminal back as it was and puts the signals back; nothing when not open.
void CloseTtySession();

// Stops the program with the terminal given back; on continuing takes it again and asks
// for a redraw (TakeRedraw). What the suspend key (Ctrl-Z, SIGTSTP) runs; async-signal-safe.
void SuspendSession();

// Whether the screen's mouse reports are on, so a continue after a stop turns them on again.
void NoteMouseReporting(bool on);
// The escape sequences that turn mouse reports on or off.
const char* MouseReportingSequence(bool on);

// Each returns whether its signal came since the last call, and clears it.
bool TakeInterrupt();  // SIGINT: Ctrl-Break
bool TakeResize();     // SIGWINCH
bool TakeRedraw();     // the terminal was given back and taken again
// Whether a resize or a redraw waits, without clearing it.
bool ResizeOrRedrawPending();

// The read end of the pipe a signal writes to, to wake a wait; -1 before the session opened.
int WakeFd();
// Empties the wake pipe.
void DrainWake();

}  // namespace platform::terminal
