#include "platform/terminal/internal/terminal_host.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console/crt.h"
#include "platform/console/keyboard.h"
#include "platform/console/mouse_driver.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/write_all.h"
#include "platform/terminal/internal/terminal_caps.h"
#include "platform/terminal/internal/tty_session.h"

namespace platform::terminal {

namespace {

// The character set of the environment's locale (LC_ALL, LC_CTYPE, LANG).
std::string LocaleCodeset() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";  // the C locale's
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return codeset;
}

bool LocaleIsUtf8() { return LocaleCodeset() == "UTF-8"; }

}  // namespace

int EscapeDelayMs(const char* escDelay) {
    if (escDelay == nullptr || *escDelay == '\0') return kDefaultEscapeDelayMs;
    long ms = 0;
    for (const char* p = escDelay; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return kDefaultEscapeDelayMs;
        ms = std::min(ms * 10 + (*p - '0'), 60'000L);
    }
    return static_cast<int>(ms);
}

TerminalHost::TerminalHost(int inFd, int outFd)
    : in_(inFd),
      out_(outFd),
      decoder_(LocaleIsUtf8()),
      writer_(true, TerminalCaps{}),
      escapeDelayUs_(std::int64_t{EscapeDelayMs(std::getenv("ESCDELAY"))} * 1000) {
    utf8_ = LocaleIsUtf8();
}

TerminalHost::~TerminalHost() { Restore(); }

bool TerminalHost::TakeOver(std::string& reason) {
    // The terminal's description first: a terminal that cannot be drawn on is refused
    // before anything reaches it.
    TerminalCaps caps;
    if (!ReadTerminalCaps(nullptr, std::getenv("COLORTERM"), caps, reason)) return false;
    TtySequences sequences;
    sequences.takeOver = caps.enterScreen + caps.wrapOff + caps.reset + caps.clear;
    sequences.restore = caps.reset + caps.wrapOn + caps.show + caps.shapeReset + caps.exitScreen;
    if (!utf8_) {
        // Lines go through the terminal's line set, which some terminals must enable first;
        // it is left whatever the frame was in the middle of.
        sequences.takeOver += caps.lineSetEnable;
        sequences.restore = caps.lineSetOff + sequences.restore;
        drewWithoutUtf8_ = true;
        lineSetUsed_ = caps.HasLineSet();
    }
    // Without an alternate screen the picture stays: the shell goes on below it.
    if (caps.exitScreen.empty()) sequences.restore += caps.MoveTo(1, kRows) + "\r\n";
    writer_ = FrameWriter(utf8_, std::move(caps));
    if (!OpenTtySession(in_, out_, sequences, reason)) return false;
    taken_ = true;
    mouseReporting_ = mouseSent_ = true;
    writer_.Invalidate();
    CheckSize();
    return true;
}

std::string TerminalHost::LocaleNote() const {
    if (!drewWithoutUtf8_) return {};
    return "the locale is not UTF-8 (" + LocaleCodeset() + "): " +
           (lineSetUsed_ ? "lines were drawn with the terminal's line set, double ones as single, the rest in ASCII"
                         : "the screen was drawn in ASCII") +
           "; LANG=C.UTF-8 shows it whole";
}

void TerminalHost::Restore() {
    if (!taken_) return;
    // The program has ended: a terminal found gone now (closed during a batch, under its
    // title) is only noted; a failure raised here would have no exit chain to catch it.
    restoring_ = true;
    if (titled_) ShowProgress("");
    taken_ = false;
    CloseTtySession();
}

std::int64_t TerminalHost::NowUs() const {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::uint64_t TerminalHost::NowMs() { return static_cast<std::uint64_t>(NowUs() / 1000); }

bool TerminalHost::Send(const std::string& bytes) {
    // A stop (Ctrl-Z) waits for the end of what is being sent: its restore sequence must
    // not land inside one of these escape sequences.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &before);
    const bool sent = WriteAll(out_, bytes.data(), bytes.size());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return sent;
}

void TerminalHost::Output(const std::string& bytes) {
    if (outputFailed_) return;
    bool sent;
    if (mouseReporting_ != mouseSent_) {
        mouseSent_ = mouseReporting_;
        NoteMouseReporting(mouseSent_);
        sent = Send(MouseReportingSequence(mouseSent_) + bytes);
    } else {
        sent = Send(bytes);
    }
    if (!sent) {
        // The terminal is gone (EIO, EPIPE): say so once through the exit chain and
        // never write again.
        NoteLost(std::string("writing to the terminal failed: ") + std::strerror(errno));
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
    const TerminalCaps& caps = writer_.Caps();
    std::string out = (utf8_ ? std::string() : caps.lineSetOff) + caps.reset + caps.clear;
    int row = 1;
    for (const std::string& line : SmallTerminalNotice(columns_, rows_)) {
        out += caps.MoveTo(1, row++) + line;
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
    if (writer_.Valid() && screen.Version() == shownVersion_ && cursor == shownCursor_ && pointer == shownPointer_)
        return;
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
    if (!TakeRedraw()) return;
    writer_.Invalidate();
    noticeShown_ = false;
}

void TerminalHost::Refresh() {
    if (tooSmall_)
        ShowNotice();
    else
        Render();
}

void TerminalHost::Present() {
    if (!taken_ || outputFailed_) return;
    // No input is taken here: while a child program runs, its input is its own.
    TakeRedrawRequest();
    TakeResize();
    CheckSize();
    // The program waits here until the terminal is big enough again; its input is kept.
    // A child program's run goes on meanwhile, behind the notice.
    if (tooSmall_ && childRunning_) {
        ShowNotice();
        SendMouseChange();
        return;
    }
    while (tooSmall_ && !Keyboard().breakPending && !inputLost_) {
        ShowNotice();
        WaitAndPump(-1);
        CheckSize();
    }
    if (!tooSmall_) Render();
    SendMouseChange();
}

void TerminalHost::SendMouseChange() {
    if (taken_ && mouseReporting_ != mouseSent_) Output("");
}

int TerminalHost::Deliver(std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::Key: DeliverKeys(e.codes); break;
            case InputEvent::Kind::Break: Keyboard().breakPending = true; break;
            case InputEvent::Kind::Mouse: Mouse().Push(e.mouse); break;
        }
    }
    int n = static_cast<int>(events.size());
    events.clear();
    return n;
}

void TerminalHost::RaiseConsoleFailure(int code) {
    if (failureRaised_ || restoring_) return;
    failureRaised_ = true;
    RunError(code);
}

// Noted where it is found (a write takes input too); the read that cannot be served
// raises it.
void TerminalHost::InputLost(const std::string& why) {
    NoteLost(why);
    inputLost_ = true;
}

void TerminalHost::NoteLost(const std::string& why) {
    if (lostWhy_.empty()) lostWhy_ = why;
}

std::string TerminalHost::ConsoleFailureNote() const { return failureRaised_ ? lostWhy_ : std::string(); }

void TerminalHost::CheckInputLost() {
    if (inputLost_) RaiseConsoleFailure(100);  // the console read failed
}

void TerminalHost::CheckOutput() {
    if (!taken_ || failureRaised_) return;
    if (!outputFailed_) {
        struct pollfd pfd {
            out_, POLLOUT, 0
        };
        int r;
        do r = poll(&pfd, 1, 0);
        while (r < 0 && errno == EINTR);
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            NoteLost("the terminal hung up");
            outputFailed_ = true;
        }
    }
    if (outputFailed_) RaiseConsoleFailure(101);
}

int TerminalHost::Pump() {
    if (!taken_) return 0;
    int delivered = 0;
    std::vector<InputEvent> events;

    CheckEndingSignal();  // SIGTERM, SIGHUP, SIGQUIT: the program ends from here
    if (TakeInterrupt()) {
        Keyboard().breakPending = true;
        ++delivered;
    }
    if (ResizeOrRedrawPending()) {
        TakeRedrawRequest();
        TakeResize();
        CheckSize();
        Refresh();
    }

    while (!inputLost_) {
        struct pollfd pfd {
            in_, POLLIN, 0
        };
        int r = poll(&pfd, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (!(pfd.revents & POLLIN)) {  // hung up or broken
            InputLost("the terminal hung up");
            break;
        }
        char buf[4096];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            InputLost(n == 0 ? std::string("the terminal hung up: its input ended")
                             : std::string("reading the terminal failed: ") + std::strerror(errno));
            break;
        }
        decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), events);
        lastInputUs_ = NowUs();
        delivered += Deliver(events);
    }
    if (decoder_.Pending() && NowUs() - lastInputUs_ >= escapeDelayUs_) {
        decoder_.Expire(events);
        delivered += Deliver(events);
    }
    return delivered;
}

void TerminalHost::PumpInput() { Pump(); }

void TerminalHost::SettleInput() {
    // Each wait ends by the escape delay at the latest; a byte that continues the sequence
    // starts the delay again, so a split arrow still comes out as the arrow.
    while (taken_ && decoder_.Pending() && !inputLost_) WaitAndPump(-1);
}

int TerminalHost::WaitAndPump(std::int64_t timeoutUs) {
    if (decoder_.Pending()) {
        std::int64_t escapeLeft = lastInputUs_ + escapeDelayUs_ - NowUs();
        if (escapeLeft < 0) escapeLeft = 0;
        if (timeoutUs < 0 || escapeLeft < timeoutUs) timeoutUs = escapeLeft;
    }
    SendMouseChange();  // the reports asked for come while waiting
    struct pollfd fds[2] = {{inputLost_ ? -1 : in_, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    struct timespec ts {};
    if (timeoutUs >= 0) {
        ts.tv_sec = timeoutUs / 1000000;
        ts.tv_nsec = (timeoutUs % 1000000) * 1000;
    }
    int r = ppoll(fds, 2, timeoutUs >= 0 ? &ts : nullptr, nullptr);
    if (r > 0 && (fds[1].revents & POLLIN)) DrainWake();
    return Pump();
}

void TerminalHost::IdleWait() {
    // The caller found nothing of what it polls for: wait for new input, whatever else
    // (keys while the mouse is polled, mouse reports while keys are) already waits. A
    // pending Ctrl-Break waits too, for the next key read or console write to act on it.
    // Nothing else needs a look meanwhile: signals (Ctrl-C, a resize, a continue) wake the
    // wait through their pipe, and an unfinished sequence shortens it to the escape delay.
    CheckInputLost();
    Present();
    WaitAndPump(-1);
}

void TerminalHost::WaitForInput(std::uint64_t deadlineMs) {
    CheckInputLost();
    Present();
    if (inputLost_) {
        // Nothing will ever arrive (the failure is being reported): end instead of
        // waiting for ever.
        if (deadlineMs == UINT64_MAX) Halt(ExitCode);
    }
    std::int64_t deadlineUs = deadlineMs == UINT64_MAX ? -1 : static_cast<std::int64_t>(deadlineMs) * 1000;
    for (;;) {
        // Only new input ends the wait: what already waits is not what the caller wants.
        if (Pump() > 0 || Keyboard().breakPending) return;
        CheckInputLost();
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

void TerminalHost::ShowProgress(std::string_view text) {
    const TerminalCaps& caps = writer_.Caps();
    if (!taken_ || outputFailed_ || caps.titleStart.empty()) return;
    titled_ = !text.empty();
    if (text.empty()) {
        Output(caps.titleClear);
        return;
    }
    // Only printable ASCII: a title ends at the first control character.
    std::string title;
    for (char c : text) title += (c >= 32 && c < 127) ? c : '?';
    Output(caps.titleStart + title + caps.titleEnd);
}

void TerminalHost::Sound(unsigned) { Bell(); }

void TerminalHost::Bell() {
    if (taken_) Output("\a");
}

void TerminalHost::SetMouseReporting(bool on) {
    if (taken_) mouseReporting_ = on;  // sent with the next output, Present or wait
}

std::string TerminalHost::TakeChildInput() {
    std::string bytes = decoder_.TakePending();
    while (!inputLost_) {
        struct pollfd pfd {
            in_, POLLIN, 0
        };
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
