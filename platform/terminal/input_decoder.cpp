#include "platform/terminal/input_decoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen_buffer.h"

namespace platform::terminal {

namespace {

constexpr char kEsc = 0x1B;

InputEvent Key(std::uint8_t code) { return {InputEvent::Kind::Key, std::string(1, static_cast<char>(code)), {}}; }
InputEvent Extended(std::uint8_t scanCode) {
    return {InputEvent::Kind::Key, std::string{'\0', static_cast<char>(scanCode)}, {}};
}

MouseEvent Report(MouseEvent::Kind kind, int column, int row, int button) {
    return MouseEvent{kind, std::clamp(column, 1, kColumns), std::clamp(row, 1, kRows), button};
}

// Scan code of a CSI sequence ending in final with first parameter p (0 when absent).
int CsiScanCode(char final, int p) {
    switch (final) {
        case 'A': return scan::Up;
        case 'B': return scan::Down;
        case 'C': return scan::Right;
        case 'D': return scan::Left;
        case 'H': return scan::Home;
        case 'F': return scan::End;
        case 'P': return scan::F1;  // modified F1-F4: CSI 1;m P
        case 'Q': return scan::F1 + 1;
        case 'R': return scan::F1 + 2;
        case 'S': return scan::F1 + 3;
        case 'Z': return 15;        // Shift-Tab
        case '~': break;
        default: return -1;
    }
    switch (p) {
        case 1: case 7: return scan::Home;  // 7 and 8: rxvt
        case 2: return scan::Ins;
        case 3: return scan::Del;
        case 4: case 8: return scan::End;
        case 5: return scan::PgUp;
        case 6: return scan::PgDn;
        case 11: case 12: case 13: case 14: case 15: return scan::F1 + (p - 11);
        case 17: case 18: case 19: case 20: case 21: return scan::F1 + 5 + (p - 17);
        case 23: return 133;  // F11, F12 as the enhanced keyboard gives them
        case 24: return 134;
        default: return -1;
    }
}

int Ss3ScanCode(char c) {
    switch (c) {
        case 'A': return scan::Up;
        case 'B': return scan::Down;
        case 'C': return scan::Right;
        case 'D': return scan::Left;
        case 'H': return scan::Home;
        case 'F': return scan::End;
        case 'P': return scan::F1;
        case 'Q': return scan::F1 + 1;
        case 'R': return scan::F1 + 2;
        case 'S': return scan::F1 + 3;
        default: return -1;
    }
}

// An SGR mouse report's button code: the driver's bit for a press or release.
int DriverButton(int low2) {
    switch (low2) {
        case 0: return 1;  // left
        case 1: return 4;  // middle
        case 2: return 2;  // right
        default: return 0;
    }
}

}  // namespace

void InputDecoder::Feed(std::string_view bytes, std::vector<InputEvent>& out) {
    pending_.append(bytes);
    while (!pending_.empty() && DecodeOne(out, false)) {
    }
}

void InputDecoder::Expire(std::vector<InputEvent>& out) {
    while (!pending_.empty()) DecodeOne(out, true);
}

std::string InputDecoder::TakePending() {
    std::string bytes;
    bytes.swap(pending_);
    return bytes;
}

bool InputDecoder::DecodeOne(std::vector<InputEvent>& out, bool final) {
    const std::string& p = pending_;
    auto consume = [this](std::size_t n) {
        pending_.erase(0, n);
        return true;
    };
    const auto b = static_cast<unsigned char>(p[0]);

    if (b == kEsc) {
        if (p.size() == 1) {
            if (!final) return false;
            out.push_back(Key(27));
            return consume(1);
        }
        // Incomplete at expiry: ESC stands alone and what follows is decoded by itself.
        auto alone = [&] {
            out.push_back(Key(27));
            return consume(1);
        };
        if (p[1] == 'O') {
            if (p.size() < 3) return final ? alone() : false;
            if (p[2] == 'M') {
                out.push_back(Key(13));  // keypad Enter
                return consume(3);
            }
            int code = Ss3ScanCode(p[2]);
            if (code >= 0) out.push_back(Extended(static_cast<std::uint8_t>(code)));
            return consume(3);
        }
        if (p[1] != '[') return alone();  // ESC, then a key of its own (Alt+key)

        if (p.size() < 3) return final ? alone() : false;
        if (p[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
            if (p.size() < 4) return final ? alone() : false;
            if (p[3] >= 'A' && p[3] <= 'E') out.push_back(Extended(static_cast<std::uint8_t>(scan::F1 + (p[3] - 'A'))));
            return consume(4);
        }
        if (p[2] == 'M') {  // X10 mouse report: ESC [ M b x y, each offset by 32
            if (p.size() < 6) return final ? alone() : false;
            int code = static_cast<unsigned char>(p[3]) - 32;
            int column = static_cast<unsigned char>(p[4]) - 32;
            int row = static_cast<unsigned char>(p[5]) - 32;
            if (!(code & 64)) {
                if (code & 32)
                    out.push_back({InputEvent::Kind::Mouse, {}, Report(MouseEvent::Kind::Move, column, row, 0)});
                else if ((code & 3) == 3)
                    out.push_back({InputEvent::Kind::Mouse, {}, Report(MouseEvent::Kind::Release, column, row, 7)});
                else
                    out.push_back({InputEvent::Kind::Mouse, {}, Report(MouseEvent::Kind::Press, column, row, DriverButton(code & 3))});
            }
            return consume(6);
        }

        // CSI [private marker] parameters [intermediates] final.
        std::size_t i = 2;
        bool sgrMouse = p[i] == '<';
        if (p[i] >= '<' && p[i] <= '?') ++i;
        std::vector<int> params{0};
        for (; i < p.size(); ++i) {
            char c = p[i];
            if (c >= '0' && c <= '9') {
                params.back() = std::min(params.back() * 10 + (c - '0'), 100000);
            } else if (c == ';' || c == ':') {
                params.push_back(0);
            } else if (c >= 0x20 && c <= 0x2F) {
                // intermediate byte: no key of ours has one; the final byte still ends it
            } else {
                break;
            }
        }
        if (i == p.size()) return final ? alone() : false;
        char fin = p[i];
        std::size_t length = i + 1;
        if (fin < 0x40 || fin > 0x7E) {  // broken sequence: drop it up to the stray byte
            return consume(i);
        }
        if (sgrMouse) {
            if ((fin == 'M' || fin == 'm') && params.size() >= 3) {
                int code = params[0], column = params[1], row = params[2];
                if (code & 64) {
                    // the wheel has no place in the driver
                } else if (code & 32) {
                    out.push_back({InputEvent::Kind::Mouse, {}, Report(MouseEvent::Kind::Move, column, row, 0)});
                } else {
                    auto kind = fin == 'M' ? MouseEvent::Kind::Press : MouseEvent::Kind::Release;
                    int button = DriverButton(code & 3);
                    if (button != 0) out.push_back({InputEvent::Kind::Mouse, {}, Report(kind, column, row, button)});
                }
            }
            return consume(length);
        }
        int code = CsiScanCode(fin, params[0]);
        if (code >= 0) out.push_back(Extended(static_cast<std::uint8_t>(code)));
        return consume(length);
    }

    if (b == 3) {
        out.push_back({InputEvent::Kind::Break, {}, {}});
        return consume(1);
    }
    if (b == 0x7F || b == 0x08) {
        out.push_back(Key(8));
        return consume(1);
    }
    if (b == 0) return consume(1);  // Ctrl-Space: nothing DOS would read as a plain key
    if (b < 0x80) {
        out.push_back(Key(b));
        return consume(1);
    }

    if (!utf8_) {
        std::uint8_t code = cp437::FromUnicode(b, 0);  // Latin-1: the byte is the code point
        if (code != 0) out.push_back(Key(code));
        return consume(1);
    }
    std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0) return consume(1);  // a stray continuation byte
    char32_t cp = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= p.size()) return final ? consume(k) : false;
        auto c = static_cast<unsigned char>(p[k]);
        if ((c & 0xC0) != 0x80) return consume(k);  // broken: drop the lead, keep the rest
        cp = (cp << 6) | (c & 0x3F);
    }
    std::uint8_t code = cp437::FromUnicode(cp, 0);
    if (code != 0) out.push_back(Key(code));
    return consume(length);
}

}  // namespace platform::terminal
