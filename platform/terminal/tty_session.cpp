#include "platform/terminal/internal/tty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/programs/child_group.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/write_all.h"

namespace platform::terminal {

namespace {

using platform::ContinueChildGroup;
using platform::KillChildGroup;
using platform::StopChildGroup;

constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";  // any motion, SGR reports
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";

// The terminal's own sequences for taking the screen over and giving it back, copied
// where a signal handler can read them.
struct Sequence {
    char bytes[1024];
    std::size_t size;
};
Sequence gTakeOver{}, gRestore{};

void Keep(Sequence& to, const std::string& from) {
    to.size = from.size() < sizeof to.bytes ? from.size() : sizeof to.bytes;
    std::memcpy(to.bytes, from.data(), to.size);
}

// What the signal handlers need: plain data, written before they are installed.
volatile sig_atomic_t gTaken = 0;
volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gRedraw = 0;
volatile sig_atomic_t gMouseOn = 0;
int gInFd = 0, gOutFd = 1;
int gWake[2] = {-1, -1};
struct termios gSaved {};
struct termios gRaw {};

// Signals that end the program at once, and those it ends by itself (finishing the batch's
// program in hand first).
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

void WakeUp() {
    int saved = errno;
    if (gWake[1] >= 0) {
        char c = 0;
        (void)!write(gWake[1], &c, 1);
    }
    errno = saved;
}

void Send(const char* bytes, std::size_t size) { WriteAll(gOutFd, bytes, size); }

// Async-signal-safe: only write, poll and tcsetattr.
void RestoreTerminal() {
    if (!gTaken) return;
    gTaken = 0;
    Send(kMouseOff, sizeof kMouseOff - 1);
    Send(gRestore.bytes, gRestore.size);
    tcsetattr(gInFd, TCSAFLUSH, &gSaved);
}

void OnFatalSignal(int signo) {
    KillChildGroup();  // no child program outlives Zarnith
    RestoreTerminal();
    // The handler was installed with SA_RESETHAND: the default action ends the process
    // once the signal is unblocked on return (or the fault repeats).
    raise(signo);
}

// Noted for the program's flow, woken through the pipe. A second one while the first is
// still being acted on ends the program at once, as a fault does.
void OnEndingSignal(int signo) {
    if (platform::NoteEndingSignal(signo)) {
        WakeUp();
        return;
    }
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    OnFatalSignal(signo);
}

void OnInterrupt(int) {
    gInterrupted = 1;
    WakeUp();
}

void OnResize(int) {
    gResized = 1;
    WakeUp();
}

void OnStop(int) { SuspendSession(); }

void RestoreAtExit() { RestoreTerminal(); }

// Through the child group's setter, which notes the signal for the programs started.
void Install(int signo, void (*handler)(int), int flags) { platform::SetSignalHandling(signo, handler, flags); }

void UninstallHandlers() {
    Install(SIGINT, SIG_DFL, 0);
    Install(SIGWINCH, SIG_DFL, 0);
    Install(SIGTSTP, SIG_DFL, 0);
    for (int signo : kFatalSignals) Install(signo, SIG_DFL, 0);
    for (int signo : kEndingSignals) Install(signo, SIG_DFL, 0);
}

bool TakeFlag(volatile sig_atomic_t& flag) {
    if (!flag) return false;
    flag = 0;
    return true;
}

}  // namespace

void SuspendSession() {
    int saved = errno;
    if (gTaken) {
        RestoreTerminal();
        // A child program in its own group stops with Zarnith and goes on with it.
        StopChildGroup();
        // SIGSTOP, not SIGTSTP again: that could be discarded in an orphaned process group.
        raise(SIGSTOP);
        ContinueChildGroup();
        tcsetattr(gInFd, TCSAFLUSH, &gRaw);
        Send(gTakeOver.bytes, gTakeOver.size);
        if (gMouseOn) Send(kMouseOn, sizeof kMouseOn - 1);
        gTaken = 1;
        gRedraw = 1;
        WakeUp();
    }
    errno = saved;
}

bool OpenTtySession(int inFd, int outFd, const TtySequences& sequences, std::string& reason) {
    if (!isatty(inFd)) {
        reason = "standard input is not a terminal";
        return false;
    }
    if (!isatty(outFd)) {
        reason = "standard output is not a terminal";
        return false;
    }
    if (tcgetattr(inFd, &gSaved) != 0) {
        reason = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    gInFd = inFd;
    gOutFd = outFd;
    Keep(gTakeOver, sequences.takeOver);
    Keep(gRestore, sequences.restore);
    if (gWake[0] < 0) {
        if (pipe(gWake) != 0) {
            reason = std::string("cannot create a pipe: ") + std::strerror(errno);
            return false;
        }
        for (int fd : gWake) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // sa_flags is an int holding a bit pattern; SA_RESETHAND is its top bit, an unsigned constant.
    for (int signo : kFatalSignals) Install(signo, OnFatalSignal, static_cast<int>(SA_RESETHAND));
    for (int signo : kEndingSignals) Install(signo, OnEndingSignal, SA_RESTART);
    Install(SIGINT, OnInterrupt, SA_RESTART);
    Install(SIGWINCH, OnResize, SA_RESTART);
    Install(SIGTSTP, OnStop, SA_RESTART);
    Install(SIGPIPE, SIG_IGN, 0);  // a closed terminal shows as EPIPE on the write
    static bool atExitHooked = false;
    if (!atExitHooked) {
        std::atexit(RestoreAtExit);
        atExitHooked = true;
    }

    struct termios raw = gSaved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Signals from keys stay on for the suspend key alone: Ctrl-C and Ctrl-\ arrive as
    // bytes (Ctrl-C is Ctrl-Break), Ctrl-Z stops the program with the terminal given back.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
#ifdef VDSUSP
    raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gRaw = raw;
    gTaken = 1;
    if (tcsetattr(inFd, TCSAFLUSH, &raw) != 0) {
        reason = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
        CloseTtySession();
        return false;
    }
    gMouseOn = 1;
    std::string takeOver = sequences.takeOver + kMouseOn;
    if (!WriteAll(outFd, takeOver.data(), takeOver.size())) {
        reason = std::string("cannot write to the terminal: ") + std::strerror(errno);
        CloseTtySession();
        return false;
    }
    return true;
}

void CloseTtySession() {
    RestoreTerminal();
    UninstallHandlers();
}

void NoteMouseReporting(bool on) { gMouseOn = on ? 1 : 0; }

const char* MouseReportingSequence(bool on) { return on ? kMouseOn : kMouseOff; }

bool TakeInterrupt() { return TakeFlag(gInterrupted); }
bool TakeResize() { return TakeFlag(gResized); }
bool TakeRedraw() { return TakeFlag(gRedraw); }
bool ResizeOrRedrawPending() { return gResized || gRedraw; }

int WakeFd() { return gWake[0]; }

void DrainWake() {
    char sink[64];
    while (gWake[0] >= 0 && read(gWake[0], sink, sizeof sink) > 0) {}
}

}  // namespace platform::terminal
