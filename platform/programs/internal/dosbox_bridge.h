// The bridge between Zarnith and the launcher in DOSBox: a port on 127.0.0.1 that
// DOSBox's COM1 (a nullmodem) connects to, carrying the program's screen out of DOS and
// the keys typed for it in (tools/dosrun/run.asm describes the frames).
//
// A connection counts once it has sent the session's one-time token. Until then it is
// pending: at most kMostPending are, each for at most kTokenWithinMs, and a new one past
// that number takes the place of the oldest; one with a wrong token is closed. Once the
// bridge is up nothing else is accepted, and waiting for any of it costs no CPU.
#pragma once
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/screen_buffer.h"

namespace platform::dosbox {

// Text modes whose screen is 80x25 cells at B800:0000 (mode 7 is at B000 and not one).
bool IsColourTextMode(std::uint8_t mode, std::uint8_t columns);

class Bridge {
public:
    static constexpr std::size_t kMostPending = 4;
    static constexpr int kTokenWithinMs = 1000;

    // A listening port and a fresh token; Usable() is false when either cannot be had.
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool Usable() const { return listen_ >= 0 || connection_ >= 0; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    bool Connected() const { return connection_ >= 0; }

    // The descriptors to wait on, and the longest wait (ms) before Take must look again
    // (a pending connection's deadline, keys held back); -1 when nothing is due.
    void Watch(std::vector<pollfd>& fds) const;
    int WaitMs() const;

    // Takes what arrived: new connections, tokens, and the screen's frames into the model.
    void Take(ScreenBuffer& model);

    // Keys typed for the program, as BIOS keyboard words (character, scan code). Keys
    // typed before the bridge is up wait for it.
    void SendKeys(std::string_view typed);
    // Sends held-back keys when their time has come.
    void Flush();
    // Keys not yet sent are thrown away (the program they were typed for has ended).
    void DropKeys() { unsent_.clear(); }

    // Bytes for the launcher outside any key (its commands); false when the bridge broke.
    bool SendRaw(const std::string& bytes);

    // The launcher's "ready" frames seen so far (once after it starts, then after each run).
    unsigned ReadyCount() const { return ready_; }

    // The video mode the program left the screen in, as the frames said.
    bool TextMode() const { return textMode_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        int fd;
        std::string bytes;
        Clock::time_point since;
    };

    static std::uint8_t ExtendedScanCode(std::string_view parameters, char final);
    static std::uint8_t ScanCode(unsigned char c);
    static bool ReadInto(int fd, std::string& bytes);
    static bool WriteAll(int fd, const std::string& bytes);
    void Accept();
    void Drop();
    void Apply(ScreenBuffer& model);

    int listen_ = -1, port_ = 0, connection_ = -1;
    std::string token_;
    std::vector<Pending> pending_;
    std::string frames_;
    std::string unsent_;
    static constexpr std::size_t kKeysAtOnce = 8;
    static constexpr std::chrono::milliseconds kKeysEvery{60};
    Clock::time_point lastKeys_{};
    bool textMode_ = true;
    unsigned ready_ = 0;
};

}  // namespace platform::dosbox
