#include "platform/terminal/terminal_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crt.h"
#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "platform/terminal/terminal_caps.h"

namespace platform::terminal {

namespace {

constexpr char kTakeOver[] =
    "\x1b[?1049h"                      // alternate screen
    "\x1b[?7l"                         // no autowrap: the last column stays put
    "\x1b[?25h"                        // cursor shown
    "\x1b[0m\x1b[2J";
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";   // any motion, SGR reports
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";
constexpr char kRestore[] =
    "\x1b[?1006l\x1b[?1003l\x1b[?1000l"  // mouse reports off
    "\x1b[0m"                            // attributes reset
    "\x1b[?7h"                           // autowrap back
    "\x1b[?25h"                          // cursor shown
    "\x1b[?1049l";                       // main screen back

// What the signal handlers need: plain data, written before they are installed.
volatile sig_atomic_t gTaken = 0;
volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gRedraw = 0;     // the terminal was given back and taken again
volatile sig_atomic_t gMouseOn = 0;
int gInFd = 0, gOutFd = 1;
int gWake[2] = {-1, -1};
struct termios gSaved {};
struct termios gRaw {};

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

void WakeUp() {
    int saved = errno;
    if (gWake[1] >= 0) {
        char c = 0;
        (void)!write(gWake[1], &c, 1);
    }
    errno = saved;
}

// Async-signal-safe: only write, tcsetattr and the re-raise.
void RestoreFromSignal() {
    if (!gTaken) return;
    gTaken = 0;
    const char* p = kRestore;
    std::size_t left = sizeof kRestore - 1;
    while (left > 0) {
        ssize_t n = write(gOutFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    tcsetattr(gInFd, TCSAFLUSH, &gSaved);
}

void OnFatalSignal(int signo) {
    RestoreFromSignal();
    // The handler was installed with SA_RESETHAND: the default action ends the process
    // once the signal is unblocked on return (or the fault repeats).
    raise(signo);
}

void OnInterrupt(int) {
    gInterrupted = 1;
    WakeUp();
}

void OnResize(int) {
    gResized = 1;
    WakeUp();
}

void WriteFromSignal(const char* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = write(gOutFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A stop request (SIGTSTP): the terminal is given back while stopped and taken again on
// continuing, with the screen drawn anew.
void OnStop(int) {
    int saved = errno;
    if (gTaken) {
        RestoreFromSignal();
        // SIGSTOP, not SIGTSTP again: that could be discarded in an orphaned process group.
        raise(SIGSTOP);
        tcsetattr(gInFd, TCSAFLUSH, &gRaw);
        WriteFromSignal(kTakeOver, sizeof kTakeOver - 1);
        if (gMouseOn) WriteFromSignal(kMouseOn, sizeof kMouseOn - 1);
        gTaken = 1;
        gRedraw = 1;
        WakeUp();
    }
    errno = saved;
}

void RestoreAtExit() { RestoreFromSignal(); }

void Install(int signo, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(signo, &sa, nullptr);
}

bool LocaleIsUtf8() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    freelocale(loc);
    return utf8;
}

}  // namespace

TerminalHost::TerminalHost(int inFd, int outFd)
    : in_(inFd), out_(outFd), decoder_(LocaleIsUtf8()), writer_(true, true) {
    utf8_ = LocaleIsUtf8();
}

TerminalHost::~TerminalHost() { Restore(); }

bool TerminalHost::TakeOver(std::string& reason) {
    if (!isatty(in_)) {
        reason = "standard input is not a terminal";
        return false;
    }
    if (!isatty(out_)) {
        reason = "standard output is not a terminal";
        return false;
    }
    if (tcgetattr(in_, &gSaved) != 0) {
        reason = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    int colours = TerminalColourCount(out_);
    writer_ = FrameWriter(utf8_, colours == 0 || colours >= 16);

    gInFd = in_;
    gOutFd = out_;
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
    for (int signo : kFatalSignals) Install(signo, OnFatalSignal, SA_RESETHAND);
    Install(SIGINT, OnInterrupt, SA_RESTART);
    Install(SIGWINCH, OnResize, SA_RESTART);
    Install(SIGTSTP, OnStop, SA_RESTART);
    Install(SIGPIPE, SIG_IGN, 0);  // a closed terminal shows as EPIPE on the write
    static bool atExitHooked = false;
    if (!atExitHooked) {
        atexit(RestoreAtExit);
        atExitHooked = true;
    }

    struct termios raw = gSaved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gRaw = raw;
    gTaken = 1;
    taken_ = true;
    if (tcsetattr(in_, TCSAFLUSH, &raw) != 0) {
        reason = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
        Restore();
        return false;
    }
    if (!Send(std::string(kTakeOver) + kMouseOn)) {
        reason = std::string("cannot write to the terminal: ") + std::strerror(errno);
        Restore();
        return false;
    }
    mouseReporting_ = true;
    gMouseOn = 1;
    writer_.Invalidate();
    CheckSize();
    return true;
}

void TerminalHost::Restore() {
    if (!taken_) return;
    taken_ = false;
    RestoreFromSignal();
    Install(SIGINT, SIG_DFL, 0);
    Install(SIGWINCH, SIG_DFL, 0);
    Install(SIGTSTP, SIG_DFL, 0);
    for (int signo : kFatalSignals) Install(signo, SIG_DFL, 0);
}

std::int64_t TerminalHost::NowUs() const {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::uint64_t TerminalHost::NowMs() { return static_cast<std::uint64_t>(NowUs() / 1000); }

bool TerminalHost::Send(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(out_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd pfd {out_, POLLOUT, 0};
            poll(&pfd, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
        bytesWritten_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

void TerminalHost::Output(const std::string& bytes) {
    if (outputFailed_) return;
    if (!Send(bytes)) {
        // The terminal is gone (EIO, EPIPE): say so once through the exit chain and
        // never write again.
        outputFailed_ = true;
        RaiseConsoleFailure(101);
    }
}

void TerminalHost::CheckSize() {
    struct winsize ws {};
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        if (ws.ws_col != columns_ || ws.ws_row != rows_) {
            columns_ = ws.ws_col;
            rows_ = ws.ws_row;
            writer_.Invalidate();
            noticeShown_ = false;
        }
    }
    tooSmall_ = columns_ < kColumns || rows_ < kRows;
}

void TerminalHost::ShowNotice() {
    if (noticeShown_) return;
    std::string out = "\x1b[0m\x1b[2J";
    int row = 1;
    for (const std::string& line : SmallTerminalNotice(columns_, rows_)) {
        out += "\x1b[" + std::to_string(row++) + ";1H" + line;
    }
    Output(out);
    noticeShown_ = true;
    writer_.Invalidate();
}

void TerminalHost::Render() {
    if (outputFailed_) return;
    const ScreenBuffer& screen = Console();
    const MouseDriver& mouse = Mouse();
    int cursor = (screen.CursorRow() - 1) * kColumns + (screen.CursorColumn() - 1);
    int pointer = mouse.PointerVisible() ? (mouse.PointerRow() - 1) * kColumns + (mouse.PointerColumn() - 1) : -1;
    if (writer_.Valid() && screen.Version() == shownVersion_ && cursor == shownCursor_ && pointer == shownPointer_) return;
    std::string out;
    Frame frame = ComposeFrame(screen, mouse.PointerVisible(), mouse.PointerColumn(), mouse.PointerRow());
    writer_.Render(frame, screen.CursorColumn(), screen.CursorRow(), out);
    shownVersion_ = screen.Version();
    shownCursor_ = cursor;
    shownPointer_ = pointer;
    if (!out.empty()) Output(out);
}

// After a continue from a stop the terminal's picture is unknown: send everything again.
void TerminalHost::TakeRedrawRequest() {
    if (!gRedraw) return;
    gRedraw = 0;
    writer_.Invalidate();
    noticeShown_ = false;
}

void TerminalHost::Refresh() {
    if (tooSmall_) ShowNotice();
    else Render();
}

void TerminalHost::Present() {
    if (!taken_ || outputFailed_) return;
    // No input is taken here: while a child program runs, its input is its own.
    TakeRedrawRequest();
    gResized = 0;
    CheckSize();
    // The program waits here until the terminal is big enough again; its input is kept.
    while (tooSmall_ && !Keyboard().breakPending && !inputLost_) {
        ShowNotice();
        WaitAndPump(-1);
        CheckSize();
    }
    if (!tooSmall_) Render();
}

int TerminalHost::Deliver(std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::Key: Keyboard().PushAll(e.codes); break;
            case InputEvent::Kind::Break: Keyboard().breakPending = true; break;
            case InputEvent::Kind::Mouse: Mouse().Push(e.mouse); break;
        }
    }
    int n = static_cast<int>(events.size());
    events.clear();
    return n;
}

void TerminalHost::RaiseConsoleFailure(int code) {
    if (failureRaised_) return;
    failureRaised_ = true;
    RunError(code);
}

void TerminalHost::InputLost() {
    if (inputLost_) return;
    inputLost_ = true;
    RaiseConsoleFailure(100);  // the console read failed
}

int TerminalHost::Pump() {
    if (!taken_) return 0;
    int delivered = 0;
    std::vector<InputEvent> events;

    if (gInterrupted) {
        gInterrupted = 0;
        Keyboard().breakPending = true;
        ++delivered;
    }
    if (gResized || gRedraw) {
        TakeRedrawRequest();
        gResized = 0;
        CheckSize();
        Refresh();
    }

    while (!inputLost_) {
        struct pollfd pfd {in_, POLLIN, 0};
        int r = poll(&pfd, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (!(pfd.revents & POLLIN)) {  // hung up or broken
            InputLost();
            break;
        }
        char buf[4096];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            InputLost();
            break;
        }
        decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), events);
        lastInputUs_ = NowUs();
        delivered += Deliver(events);
    }
    if (decoder_.Pending() && NowUs() - lastInputUs_ >= kEscapeDelayMs * 1000) {
        decoder_.Expire(events);
        delivered += Deliver(events);
    }
    return delivered;
}

void TerminalHost::PumpInput() { Pump(); }

int TerminalHost::WaitAndPump(std::int64_t timeoutUs) {
    if (decoder_.Pending()) {
        std::int64_t escapeLeft = lastInputUs_ + kEscapeDelayMs * 1000 - NowUs();
        if (escapeLeft < 0) escapeLeft = 0;
        if (timeoutUs < 0 || escapeLeft < timeoutUs) timeoutUs = escapeLeft;
    }
    struct pollfd fds[2] = {{inputLost_ ? -1 : in_, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    struct timespec ts {};
    if (timeoutUs >= 0) {
        ts.tv_sec = timeoutUs / 1000000;
        ts.tv_nsec = (timeoutUs % 1000000) * 1000;
    }
    int r = ppoll(fds, 2, timeoutUs >= 0 ? &ts : nullptr, nullptr);
    if (r > 0 && (fds[1].revents & POLLIN)) {
        char sink[64];
        while (read(gWake[0], sink, sizeof sink) > 0) {
        }
    }
    return Pump();
}

void TerminalHost::IdleWait() {
    // The caller found nothing of what it polls for: wait for new input, whatever else
    // (keys while the mouse is polled, mouse reports while keys are) already waits.
    Present();
    if (Keyboard().breakPending) return;
    WaitAndPump(kIdleSliceMs * 1000);
}

void TerminalHost::WaitForInput(std::uint64_t deadlineMs) {
    Present();
    if (inputLost_) {
        // Nothing will ever arrive: end instead of waiting for ever.
        if (deadlineMs == UINT64_MAX) Halt(ExitCode);
    }
    std::int64_t deadlineUs =
        deadlineMs == UINT64_MAX ? -1 : static_cast<std::int64_t>(deadlineMs) * 1000;
    for (;;) {
        // Only new input ends the wait: what already waits is not what the caller wants.
        if (Pump() > 0 || Keyboard().breakPending) return;
        if (inputLost_ && deadlineUs < 0) Halt(ExitCode);
        std::int64_t left = -1;
        if (deadlineUs >= 0) {
            left = deadlineUs - NowUs();
            if (left <= 0) return;
        }
        if (WaitAndPump(left) > 0) return;
    }
}

void TerminalHost::Delay(unsigned ms) {
    Present();
    std::int64_t deadline = NowUs() + static_cast<std::int64_t>(ms) * 1000;
    for (;;) {
        std::int64_t left = deadline - NowUs();
        if (left <= 0) break;
        WaitAndPump(left);
    }
}

void TerminalHost::Sound(unsigned) { Bell(); }

void TerminalHost::Bell() {
    if (taken_) Output("\a");
}

void TerminalHost::SetMouseReporting(bool on) {
    if (!taken_ || on == mouseReporting_) return;
    mouseReporting_ = on;
    gMouseOn = on;
    Output(on ? kMouseOn : kMouseOff);
}

std::string TerminalHost::TakeChildInput() {
    std::string bytes = decoder_.TakePending();
    while (!inputLost_) {
        struct pollfd pfd {in_, POLLIN, 0};
        int r = poll(&pfd, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(pfd.revents & POLLIN)) break;
        char buf[4096];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace platform::terminal
