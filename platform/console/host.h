// The seam between the DOS-like services and the machine they run on.
//
// Two hosts implement it: the terminal host (a real terminal, the real clock) and the
// virtual host of the tests (a virtual clock, scripted keys and mouse). The console
// model, the keyboard buffer and the mouse driver are shared; a host only feeds them
// with input, shows the screen and measures time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Host {
public:
    virtual ~Host() = default;

    // Milliseconds on the host's monotonic clock.
    virtual std::uint64_t NowMs() = 0;

    // Makes the console model visible as it stands (the terminal host sends what changed).
    virtual void Present() = 0;

    // Takes input that has already arrived into the keyboard buffer and the mouse driver.
    virtual void PumpInput() = 0;

    // A look at the keyboard (KeyPressed): input still being told from the start of a longer
    // sequence (a lone ESC inside the escape delay) is waited for until it is told, so a key
    // typed just before the look counts. Returns at once when nothing is undecided.
    virtual void SettleInput() {}

    // Presents, then waits until input arrives or the clock reaches deadlineMs, and takes
    // that input. UINT64_MAX waits for input without limit.
    virtual void WaitForInput(std::uint64_t deadlineMs) = 0;

    // A poll (KeyPressed, a mouse reading) found nothing new: present, then block briefly
    // for input so that polling loops cost no CPU, a pending Ctrl-Break or not. Never used
    // inside a stated delay.
    virtual void IdleWait() = 0;

    // Waits ms milliseconds, taking input meanwhile; 0 returns at once.
    virtual void Delay(unsigned ms) = 0;

    // The speaker: a tone from Sound until NoSound (a terminal rings its bell), and BEL.
    virtual void Sound(unsigned hz) = 0;
    virtual void NoSound() = 0;
    virtual void Bell() = 0;

    // Mouse reports from the terminal on or off (off while a child program runs, and
    // after the driver's reset).
    virtual void SetMouseReporting(bool on) = 0;

    // A console write has gone into the model: a host whose output has hung up (or failed
    // at its last sending) raises run-time error 101 here. Never blocks and sends nothing:
    // what changed is sent at the next wait.
    virtual void CheckOutput() {}

    // Progress shown outside the screen (the terminal's title) while a batch runs; empty
    // text puts it back. A host without such a place ignores it.
    virtual void ShowProgress(std::string_view) {}

    // While a child program runs: the descriptor that is readable when raw input for it
    // has arrived, and the bytes that have arrived for it (empty when the input ended).
    virtual int ChildInputFd() = 0;
    virtual std::string TakeChildInput() = 0;

    // A child program starts or has ended. While one runs, Present never waits (a terminal
    // too small shows its notice and the run goes on).
    virtual void SetChildRunning(bool running) = 0;
};

// The host in use; set once by the program's entry point or by a test.
Host& CurrentHost();
void SetHost(Host* host);

}  // namespace platform
