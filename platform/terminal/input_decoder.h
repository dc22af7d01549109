// Turns the raw bytes a terminal sends into DOS keys, Ctrl-Break and mouse reports.
//
// Keys come out as DOS codes (an extended key as 0 and then its scan code); the usual
// xterm, vt220, rxvt and Linux console sequences are known. A lone ESC stays pending until
// the host's escape delay passes without a byte that continues it (Expire).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mouse_driver.h"

namespace platform::terminal {

struct InputEvent {
    enum class Kind { Key, Break, Mouse };
    Kind kind = Kind::Key;
    std::string codes;  // Key: DOS codes, "\0H" for Up
    MouseEvent mouse;   // Mouse

    bool operator==(const InputEvent& o) const {
        return kind == o.kind && codes == o.codes &&
               (kind != Kind::Mouse || (mouse.kind == o.mouse.kind && mouse.column == o.mouse.column &&
                                        mouse.row == o.mouse.row && mouse.button == o.mouse.button));
    }
};

class InputDecoder {
public:
    // utf8: the terminal sends UTF-8; otherwise bytes of 128 and above are Latin-1.
    explicit InputDecoder(bool utf8 = true) : utf8_(utf8) {}

    // Decodes bytes, appending complete events to out; an unfinished sequence waits.
    void Feed(std::string_view bytes, std::vector<InputEvent>& out);

    // The escape delay has passed: what is pending stands for itself (ESC is the key 27).
    void Expire(std::vector<InputEvent>& out);

    // A sequence is unfinished (the host waits at most the escape delay for the rest).
    bool Pending() const { return !pending_.empty(); }

    // The undecoded bytes, handed over raw (to a child program) and forgotten.
    std::string TakePending();

private:
    // Decodes what pending_ holds from its start; returns false when it needs more bytes.
    bool DecodeOne(std::vector<InputEvent>& out, bool final);

    bool utf8_;
    std::string pending_;
};

}  // namespace platform::terminal
