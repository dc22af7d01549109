// The host on a real terminal: raw input decoded into DOS keys and mouse reports, the
// console model shown with only what changed sent (in the terminal's own terminfo
// sequences), the monotonic clock for time.
//
// The terminal's modes and signals are the tty session's (tty_session.h). SIGINT is
// Ctrl-Break; SIGWINCH re-reads the size. Both wake a wait through the session's pipe, so
// a program waiting for input sleeps until input, a signal or its own timer comes. A terminal smaller than 80x25 shows
// a notice and the program waits at its next Present until the terminal is big enough.
//
// While a child program runs, its input is read with TakeChildInput (raw bytes) instead
// of PumpInput.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/host.h"
#include "platform/terminal/internal/input_decoder.h"
#include "platform/terminal/internal/renderer.h"

namespace platform::terminal {

// The escape delay: a lone ESC is the ESC key once this long has passed without more, and
// a key that follows ESC sooner makes Alt with it. Read from ESCDELAY (milliseconds, as
// curses programs read it); kDefaultEscapeDelayMs when unset or not a number.
constexpr int kDefaultEscapeDelayMs = 100;
int EscapeDelayMs(const char* escDelay);

class TerminalHost : public Host {
public:
    TerminalHost(int inFd, int outFd);
    ~TerminalHost() override;

    // Reads the terminal's description (TERM), checks that input and output are terminals
    // and takes the terminal over (raw mode, alternate screen, mouse reports). False with a
    // one-line reason when it cannot: a terminal that cannot place the cursor is refused
    // before anything is sent to it.
    bool TakeOver(std::string& reason);
    // Gives the terminal back as it was; does nothing when it is not taken.
    void Restore();
    // Once the terminal was drawn on in a locale that is not UTF-8: a line saying how that
    // limited the drawing, for the end of the run; empty otherwise.
    std::string LocaleNote() const;
    // Why the terminal could no longer be read or written (it hung up, a write failed with
    // its reason); empty while it could.
    std::string ConsoleFailureNote() const;

    std::uint64_t NowMs() override;
    void Present() override;
    void PumpInput() override;
    void SettleInput() override;
    void WaitForInput(std::uint64_t deadlineMs) override;
    void IdleWait() override;
    void Delay(unsigned ms) override;
    void Sound(unsigned hz) override;
    void NoSound() override {}
    void Bell() override;
    void SetMouseReporting(bool on) override;
    void ShowProgress(std::string_view text) override;
    void CheckOutput() override;
    int ChildInputFd() override { return in_; }
    std::string TakeChildInput() override;
    void SetChildRunning(bool running) override { childRunning_ = running; }

private:
    std::int64_t NowUs() const;
    // Blocks until input, a signal's wake-up or timeoutUs (-1: no limit), shortened to the
    // escape delay while a sequence is unfinished; then takes the input. Returns the number
    // of input events delivered.
    int WaitAndPump(std::int64_t timeoutUs);
    int Pump();
    int Deliver(std::vector<InputEvent>& events);
    void InputLost(const std::string& why);
    // The first reason the terminal was lost, kept for the report at the end.
    void NoteLost(const std::string& why);
    void CheckInputLost();  // a read: run-time error 100 once the input is lost
    // A console read or write failed: the run-time error, raised for the first failure only.
    void RaiseConsoleFailure(int code);
    void CheckSize();
    void Refresh();            // what changed, or the notice while the terminal is too small
    void TakeRedrawRequest();  // a pending full redraw, from a continue after a stop
    void Render();
    void ShowNotice();
    // Writes every byte; false when the terminal refuses them.
    bool Send(const std::string& bytes);
    // Sends bytes, after a change of mouse reporting not yet sent; a failure is run-time
    // error 101, raised once.
    void Output(const std::string& bytes);
    // A change of mouse reporting not yet sent goes now (before a wait for input, and at
    // the end of a Present).
    void SendMouseChange();

    int in_, out_;
    bool taken_ = false;
    bool utf8_ = true;
    bool drewWithoutUtf8_ = false;
    bool lineSetUsed_ = false;
    InputDecoder decoder_;
    FrameWriter writer_;
    std::int64_t lastInputUs_ = 0;  // when the unfinished sequence's last byte came
    std::int64_t escapeDelayUs_;
    int columns_ = kColumns, rows_ = kRows;
    bool tooSmall_ = false;
    bool noticeShown_ = false;
    // Mouse reporting as asked for, and as last sent: a change is sent with the next
    // output, so that a frame and the switch go in one write and a switch off and on
    // again between two programs sends nothing.
    bool mouseReporting_ = false, mouseSent_ = false;
    bool childRunning_ = false;
    bool outputFailed_ = false;
    bool inputLost_ = false;
    std::string lostWhy_;
    bool failureRaised_ = false;
    bool restoring_ = false;  // the terminal is being given back: failures are only noted
    bool titled_ = false;     // the terminal's title shows progress
    // What the terminal shows, to skip a frame that has not changed.
    std::uint64_t shownVersion_ = UINT64_MAX;
    int shownCursor_ = -1, shownPointer_ = -1;
};

}  // namespace platform::terminal
