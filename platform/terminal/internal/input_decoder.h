// Turns the raw bytes a terminal sends into DOS keys, Ctrl-Break and mouse reports.
//
// Keys come out as DOS codes (an extended key as 0 and then its scan code); the usual
// xterm, vt220, rxvt and Linux console sequences are known, modified keys with the
// enhanced keyboard's codes (Ctrl+Up 141, Alt+Up 152, ...). ESC followed by a key before
// the escape delay ends is Alt with that key. A lone ESC stays pending until the host's
// escape delay passes without a byte that continues it (Expire).
//
// Mouse reports keep the terminal's cell, even outside 80x25: the driver decides what a
// report there means. A sequence longer than any real one (kMaxSequence bytes or
// kMaxParameters parameters) is dropped whole, up to its final byte, so decoding stays
// linear in the input whatever arrives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/mouse_driver.h"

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
    static constexpr std::size_t kMaxSequence = 64;
    static constexpr std::size_t kMaxParameters = 16;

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
    // Decodes one key, break or report from the start of bytes; returns how many bytes it
    // took, 0 when it needs more (never 0 when final: then a cut-off sequence ends).
    std::size_t DecodeOne(std::string_view bytes, bool final, std::vector<InputEvent>& out);
    // The families, each given the bytes from its first byte on, with the same contract.
    std::size_t DecodeEscape(std::string_view bytes, bool final, bool alt, std::vector<InputEvent>& out);
    std::size_t DecodeSs3(std::string_view bytes, bool final, bool alt, std::vector<InputEvent>& out);
    std::size_t DecodeCsi(std::string_view bytes, bool final, bool alt, std::vector<InputEvent>& out);
    std::size_t DecodeX10Mouse(std::string_view bytes, bool final, std::vector<InputEvent>& out);
    std::size_t DecodeText(std::string_view bytes, bool final, std::vector<InputEvent>& out);
    // Skips what is left of an overlong sequence; returns the bytes skipped.
    std::size_t SkipDropped(std::string_view bytes);

    bool utf8_;
    bool dropping_ = false;  // inside an overlong sequence, until its final byte
    std::string pending_;
};

}  // namespace platform::terminal
