// The test platform: the shared console model with a virtual clock, keys and mouse events
// scripted at virtual times, and a record of every delay and beep.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/host.h"
#include "platform/console/mouse_driver.h"
#include "platform/console/screen_buffer.h"
#include "platform/terminal/internal/input_decoder.h"

namespace platform {

// Thrown when the program waits for input that the script no longer holds.
struct ScriptExhausted {
    std::uint64_t atMs;
};

class VirtualHost : public Host {
public:
    // Installs itself as the current host with a fresh console, keyboard and mouse.
    VirtualHost();
    ~VirtualHost() override;

    // Script. Times are virtual milliseconds; input due at or before the current time
    // arrives at the next poll.
    void KeysAt(std::uint64_t atMs, std::string_view dosCodes);  // 0 + scan code for extended keys
    void Keys(std::string_view dosCodes) { KeysAt(now_, dosCodes); }
    void BreakAt(std::uint64_t atMs);  // Ctrl-Break
    void MouseAt(std::uint64_t atMs, MouseEvent event);
    void ClickAt(std::uint64_t atMs, int column, int row, int button = 1);  // moved there, pressed, released 1 ms later
    void ChildInputAt(std::uint64_t atMs, std::string_view bytes);          // raw bytes for a child program
    // Bytes as a terminal sends them, decoded as the terminal host decodes them: a sequence
    // left unfinished (a lone ESC) stands for itself once escapeDelayMs passes without more.
    void TerminalBytesAt(std::uint64_t atMs, std::string_view bytes);
    std::uint64_t escapeDelayMs = 100;

    // What the program did.
    std::uint64_t now() const { return now_; }
    const std::vector<unsigned>& delays() const { return delays_; }
    void ClearDelays() { delays_.clear(); }
    // Called at the start of every Delay, with the picture as it stands during the pause.
    std::function<void(unsigned ms)> onDelay;
    // Called at every Present, with the picture as the terminal would show it.
    std::function<void()> onPresent;
    const std::vector<unsigned>& sounds() const { return sounds_; }  // Sound(hz) calls
    int bells() const { return bells_; }
    int presents() const { return presents_; }
    bool mouseReporting() const { return mouseReporting_; }
    bool childRunning() const { return childRunning_; }

    // Reading the screen: the cells' bytes as CP437, the text as UTF-8, colours.
    static std::string RowText(int row, int fromColumn = 1, int toColumn = kColumns);  // UTF-8
    static std::uint8_t AttrAt(int column, int row);
    static std::uint8_t CharAt(int column, int row);

    // Host.
    std::uint64_t NowMs() override { return now_; }
    void Present() override {
        ++presents_;
        if (onPresent) onPresent();
    }
    void PumpInput() override;
    void SettleInput() override;
    void WaitForInput(std::uint64_t deadlineMs) override;
    void IdleWait() override;
    void Delay(unsigned ms) override;
    void Sound(unsigned hz) override { sounds_.push_back(hz); }
    void NoSound() override { sounds_.push_back(0); }
    void Bell() override { ++bells_; }
    void SetMouseReporting(bool on) override { mouseReporting_ = on; }
    int ChildInputFd() override;
    std::string TakeChildInput() override;
    void SetChildRunning(bool running) override { childRunning_ = running; }

private:
    struct Event {
        enum class Kind { Keys, Break, Mouse, ChildInput, TerminalBytes } kind;
        std::string bytes;
        MouseEvent mouse;
    };
    int Deliver(std::uint64_t upTo);  // moves every event due by upTo into the buffers; how many
    void AdvanceTo(std::uint64_t t);
    // The time of the next thing due: a scripted event, or an unfinished sequence standing
    // for itself; UINT64_MAX when nothing is.
    std::uint64_t NextDue() const;
    // An unfinished sequence whose escape delay has passed by t stands for itself.
    int ExpireBy(std::uint64_t t);

    std::multimap<std::uint64_t, Event> script_;
    terminal::InputDecoder decoder_;
    std::uint64_t lastTerminalByteMs_ = 0;
    int childInput_[2] = {-1, -1};  // a pipe: due bytes for a child wait in it
    std::uint64_t now_ = 0;
    std::vector<unsigned> delays_;
    std::vector<unsigned> sounds_;
    int bells_ = 0;
    int presents_ = 0;
    bool mouseReporting_ = true;
    bool childRunning_ = false;
};

}  // namespace platform
