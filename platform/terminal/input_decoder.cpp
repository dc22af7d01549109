#include "platform/terminal/internal/input_decoder.h"

#include <algorithm>
#include <array>

#include "platform/console/cp437.h"
#include "platform/console/keyboard.h"

namespace platform::terminal {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kCtrlC = 0x03;

// The codes the enhanced keyboard gives a key alone and with Shift, Ctrl or Alt; 0 where
// it has none of its own and the plain key's code serves.
struct KeyCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr KeyCodes kHome{scan::Home, 0, 119, 151}, kUp{scan::Up, 0, 141, 152}, kPgUp{scan::PgUp, 0, 132, 153},
    kLeft{scan::Left, 0, 115, 155}, kRight{scan::Right, 0, 116, 157}, kEnd{scan::End, 0, 117, 159},
    kDown{scan::Down, 0, 145, 160}, kPgDn{scan::PgDn, 0, 118, 161}, kIns{scan::Ins, 0, 146, 162},
    kDel{scan::Del, 0, 147, 163}, kBackTab{15, 0, 0, 0};

constexpr KeyCodes FunctionKey(int n) {
    if (n == 11) return {133, 135, 137, 139};
    if (n == 12) return {134, 136, 138, 140};
    return {static_cast<std::uint8_t>(scan::F1 + n - 1), static_cast<std::uint8_t>(84 + n - 1),
            static_cast<std::uint8_t>(94 + n - 1), static_cast<std::uint8_t>(104 + n - 1)};
}

// The final letters of CSI and SS3 key sequences.
struct FinalLetter {
    char letter;
    KeyCodes key;
};
constexpr FinalLetter kFinalLetters[] = {
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'Z', kBackTab},
    {'P', FunctionKey(1)},
    {'Q', FunctionKey(2)},
    {'R', FunctionKey(3)},
    {'S', FunctionKey(4)},
};

// The numbers of CSI n ~ sequences (vt220, xterm, rxvt, the Linux console).
struct TildeNumber {
    int number;
    KeyCodes key;
};
constexpr TildeNumber kTildeNumbers[] = {
    {1, kHome},
    {2, kIns},
    {3, kDel},
    {4, kEnd},
    {5, kPgUp},
    {6, kPgDn},
    {7, kHome},
    {8, kEnd},
    {11, FunctionKey(1)},
    {12, FunctionKey(2)},
    {13, FunctionKey(3)},
    {14, FunctionKey(4)},
    {15, FunctionKey(5)},
    {17, FunctionKey(6)},
    {18, FunctionKey(7)},
    {19, FunctionKey(8)},
    {20, FunctionKey(9)},
    {21, FunctionKey(10)},
    {23, FunctionKey(11)},
    {24, FunctionKey(12)},
};

const KeyCodes* FinalLetterKey(char letter) {
    for (const FinalLetter& f : kFinalLetters)
        if (f.letter == letter) return &f.key;
    return nullptr;
}

const KeyCodes* TildeKey(int number) {
    for (const TildeNumber& t : kTildeNumbers)
        if (t.number == number) return &t.key;
    return nullptr;
}

// Modifier bits as xterm counts them (its parameter less one); Meta counts as Alt.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// Alt before Ctrl before Shift, as the keyboard's own handler decides.
std::uint8_t ScanCode(const KeyCodes& key, int modifiers) {
    std::uint8_t code = 0;
    if (modifiers & (kAlt | kMeta))
        code = key.alt;
    else if (modifiers & kCtrl)
        code = key.ctrl;
    else if (modifiers & kShift)
        code = key.shift;
    return code != 0 ? code : key.plain;
}

// The scan code Alt gives with the key that types c on the US layout; 0 for none.
std::uint8_t AltScanCode(unsigned char c) {
    constexpr std::string_view kRows[][2] = {
        {"qwertyuiop[]", "QWERTYUIOP{}"},   // scan codes from 16
        {"asdfghjkl;'`", "ASDFGHJKL:\"~"},  // from 30
        {"\\zxcvbnm,./", "|ZXCVBNM<>?"},    // from 43
        {"1234567890-=", "!@#$%^&*()_+"},   // Alt with the top row: from 120
    };
    constexpr std::uint8_t kFirst[] = {16, 30, 43, 120};
    for (std::size_t r = 0; r < std::size(kRows); ++r)
        for (std::string_view row : kRows[r])
            if (std::size_t i = row.find(static_cast<char>(c)); i != std::string_view::npos)
                return static_cast<std::uint8_t>(kFirst[r] + i);
    switch (c) {
        case 0x1B: return 1;  // Alt+Esc
        case 0x7F:
        case 0x08: return 14;   // Alt+Backspace
        case '\r': return 28;   // Alt+Enter
        case '\t': return 165;  // Alt+Tab
        default: return 0;
    }
}

void PushKey(std::vector<InputEvent>& out, std::uint8_t code) {
    out.push_back({InputEvent::Kind::Key, std::string(1, static_cast<char>(code)), {}});
}
void PushExtended(std::vector<InputEvent>& out, std::uint8_t scanCode) {
    out.push_back({InputEvent::Kind::Key, std::string{'\0', static_cast<char>(scanCode)}, {}});
}
void PushMouse(std::vector<InputEvent>& out, MouseEvent::Kind kind, int column, int row, int button) {
    out.push_back({InputEvent::Kind::Mouse, {}, MouseEvent{kind, column, row, button}});
}

// A report's button code (SGR and X10): the driver's bit for a press or release.
int DriverButton(int low2) {
    switch (low2) {
        case 0: return 1;  // left
        case 1: return 4;  // middle
        case 2: return 2;  // right
        default: return 0;
    }
}

// A report's button code, shared by both report forms; release: the SGR 'm' form.
void PushReport(std::vector<InputEvent>& out, int code, int column, int row, bool release) {
    if (code & (64 | 128)) return;  // the wheel and extra buttons have no place in the driver
    if (code & 32) {
        PushMouse(out, MouseEvent::Kind::Move, column, row, 0);
    } else if (!release && (code & 3) == 3) {
        PushMouse(out, MouseEvent::Kind::Release, column, row, 7);  // X10: which one is not said
    } else if (int button = DriverButton(code & 3); button != 0) {
        PushMouse(out, release ? MouseEvent::Kind::Release : MouseEvent::Kind::Press, column, row, button);
    }
}

bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }

}  // namespace

void InputDecoder::Feed(std::string_view bytes, std::vector<InputEvent>& out) {
    pending_.append(bytes);
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(pos);
        if (dropping_) {
            pos += SkipDropped(rest);
            continue;
        }
        const std::size_t n = DecodeOne(rest, false, out);
        if (n == 0) break;
        pos += n;
    }
    pending_.erase(0, pos);
}

void InputDecoder::Expire(std::vector<InputEvent>& out) {
    std::size_t pos = 0;
    while (pos < pending_.size()) pos += DecodeOne(std::string_view(pending_).substr(pos), true, out);
    pending_.clear();
}

std::string InputDecoder::TakePending() {
    std::string bytes;
    bytes.swap(pending_);
    dropping_ = false;
    return bytes;
}

std::size_t InputDecoder::SkipDropped(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (IsParameterByte(bytes[i]) || IsIntermediateByte(bytes[i]))) ++i;
    if (i == bytes.size()) return i;
    dropping_ = false;
    return IsFinalByte(bytes[i]) ? i + 1 : i;  // any other byte is decoded for itself
}

std::size_t InputDecoder::DecodeOne(std::string_view bytes, bool final, std::vector<InputEvent>& out) {
    if (bytes[0] == kEsc) return DecodeEscape(bytes, final, false, out);
    return DecodeText(bytes, final, out);
}

// ESC alone, ESC with a key (Alt), or the start of a sequence. alt: an ESC came before
// this one (the rxvt form of Alt with a sequence key).
std::size_t InputDecoder::DecodeEscape(std::string_view bytes, bool final, bool alt, std::vector<InputEvent>& out) {
    if (bytes.size() == 1) {
        if (!final) return 0;
        PushKey(out, 27);
        return 1;
    }
    const char next = bytes[1];
    if ((next == '[' || next == 'O') && bytes.size() == 2) {
        if (!final) return 0;
        PushExtended(out, AltScanCode(static_cast<unsigned char>(next)));  // nothing followed: Alt+[ or Alt+O
        return 2;
    }
    if (next == '[') return DecodeCsi(bytes, final, alt, out);
    if (next == 'O') return DecodeSs3(bytes, final, alt, out);
    if (next == kEsc && !alt) {
        if (bytes.size() == 2 && !final) return 0;
        if (bytes.size() > 2 && (bytes[2] == '[' || bytes[2] == 'O')) {
            const std::size_t n = DecodeEscape(bytes.substr(1), final, true, out);
            return n == 0 ? 0 : n + 1;
        }
    }
    if (next == kCtrlC) {  // a break is never swallowed: ESC stands alone before it
        PushKey(out, 27);
        return 1;
    }
    if (std::uint8_t code = AltScanCode(static_cast<unsigned char>(next)); code != 0) PushExtended(out, code);
    return 2;  // Alt with a key that has no code gives nothing
}

// ESC O [modifier digits] letter: application-mode cursor and function keys.
std::size_t InputDecoder::DecodeSs3(std::string_view bytes, bool final, bool alt, std::vector<InputEvent>& out) {
    std::size_t i = 2;
    int modifier = 0;
    while (i < bytes.size() && i < 5 && bytes[i] >= '0' && bytes[i] <= '9')
        modifier = modifier * 10 + (bytes[i++] - '0');
    if (i == bytes.size()) return final ? bytes.size() : 0;
    const char letter = bytes[i];
    if (!IsFinalByte(letter)) {  // not a sequence after all: Alt+O, then the rest by itself
        PushExtended(out, AltScanCode('O'));
        return 2;
    }
    const int modifiers = (modifier > 1 ? modifier - 1 : 0) | (alt ? kAlt : 0);
    if (letter == 'M') {
        PushKey(out, 13);  // keypad Enter
    } else if (const KeyCodes* key = FinalLetterKey(letter)) {
        PushExtended(out, ScanCode(*key, modifiers));
    }
    return i + 1;
}

// ESC [ [private marker] parameters [intermediates] final, the Linux console's ESC [ [ A..E
// and the X10 mouse report.
std::size_t InputDecoder::DecodeCsi(std::string_view bytes, bool final, bool alt, std::vector<InputEvent>& out) {
    if (bytes[2] == '[') {  // Linux console F1-F5
        if (bytes.size() < 4) return final ? bytes.size() : 0;
        if (bytes[3] >= 'A' && bytes[3] <= 'E') {
            PushExtended(out, ScanCode(FunctionKey(1 + bytes[3] - 'A'), alt ? kAlt : 0));
            return 4;
        }
        return IsFinalByte(bytes[3]) ? 4 : 3;
    }
    if (bytes[2] == 'M') return DecodeX10Mouse(bytes, final, out);

    std::size_t i = 2;
    const char marker = (bytes[i] >= '<' && bytes[i] <= '?') ? bytes[i++] : '\0';
    std::array<int, kMaxParameters> params{};
    std::size_t count = 1;
    for (; i < bytes.size(); ++i) {
        if (i >= kMaxSequence) {
            dropping_ = true;
            return i;
        }
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            int& p = params[count - 1];
            p = std::min(p * 10 + (c - '0'), 100000);
        } else if (c == ';' || c == ':') {
            if (++count > kMaxParameters) {
                dropping_ = true;
                return i + 1;
            }
        } else if (!IsIntermediateByte(c) && !IsParameterByte(c)) {
            break;  // no key of ours has an intermediate byte; the final byte still ends it
        }
    }
    if (i == bytes.size()) return final ? bytes.size() : 0;
    const char fin = bytes[i];
    if (!IsFinalByte(fin)) return i;  // broken off: dropped up to the stray byte
    const std::size_t length = i + 1;

    if (marker == '<') {
        if ((fin == 'M' || fin == 'm') && count >= 3) PushReport(out, params[0], params[1], params[2], fin == 'm');
        return length;
    }
    if (marker != '\0') return length;  // replies to queries, not keys
    const KeyCodes* key = fin == '~' ? TildeKey(params[0]) : FinalLetterKey(fin);
    if (key != nullptr) {
        const int modifiers = (count >= 2 && params[1] > 1 ? params[1] - 1 : 0) | (alt ? kAlt : 0);
        PushExtended(out, ScanCode(*key, modifiers));
    }
    return length;
}

// ESC [ M b x y, each of the three offset by 32.
std::size_t InputDecoder::DecodeX10Mouse(std::string_view bytes, bool final, std::vector<InputEvent>& out) {
    if (bytes.size() < 6) return final ? bytes.size() : 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]) - 32; };
    PushReport(out, at(3), at(4), at(5), false);
    return 6;
}

// Plain bytes: control keys, Ctrl-C, and text as UTF-8 or Latin-1.
std::size_t InputDecoder::DecodeText(std::string_view bytes, bool final, std::vector<InputEvent>& out) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b == kCtrlC) {
        out.push_back({InputEvent::Kind::Break, {}, {}});
        return 1;
    }
    if (b == 0x7F || b == 0x08) {
        PushKey(out, 8);
        return 1;
    }
    if (b == 0) return 1;  // Ctrl-Space: nothing DOS would read as a plain key
    if (b < 0x80) {
        PushKey(out, b);
        return 1;
    }
    if (!utf8_) {
        if (std::uint8_t code = cp437::FromUnicode(b, 0); code != 0)
            PushKey(out, code);  // Latin-1: the byte is the code point
        return 1;
    }
    const std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0) return 1;  // a stray continuation byte
    char32_t cp = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size()) return final ? k : 0;
        const auto c = static_cast<unsigned char>(bytes[k]);
        if ((c & 0xC0) != 0x80) return k;  // broken: drop the lead, keep the rest
        cp = (cp << 6) | (c & 0x3F);
    }
    if (std::uint8_t code = cp437::FromUnicode(cp, 0); code != 0) PushKey(out, code);
    return length;
}

}  // namespace platform::terminal
