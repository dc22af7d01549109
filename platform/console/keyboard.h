// The type-ahead buffer: keys as DOS codes (an extended key is 0 followed by its scan code),
// filled by the host and emptied by KeyPressed/ReadKey.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

class KeyboardBuffer {
public:
    void Push(std::uint8_t code) { keys_.push_back(code); }
    void PushAll(std::string_view codes) {
        for (char c : codes) keys_.push_back(static_cast<std::uint8_t>(c));
    }
    // Puts codes back before the keys that wait, as if typed before them.
    void PushFront(std::string_view codes) {
        auto at = keys_.begin() + (scanCodeNext_ && !keys_.empty() ? 1 : 0);
        keys_.insert(at, codes.begin(), codes.end());
    }
    bool Empty() const { return keys_.empty(); }
    std::uint8_t Pop() {
        std::uint8_t k = keys_.front();
        keys_.pop_front();
        scanCodeNext_ = k == 0 && !scanCodeNext_;
        return k;
    }
    void Clear() {
        keys_.clear();
        scanCodeNext_ = false;
    }
    std::size_t Size() const { return keys_.size(); }

    // Removes and returns the first whole key (a code, or 0 and its scan code) that wanted
    // accepts; empty when there is none.
    template <class Pred>
    std::string TakeFirst(Pred wanted) {
        for (std::size_t i = scanCodeNext_ ? 1 : 0; i < keys_.size();) {
            const std::size_t n = keys_[i] == 0 && i + 1 < keys_.size() ? 2 : 1;
            const std::string key(keys_.begin() + static_cast<std::ptrdiff_t>(i),
                                  keys_.begin() + static_cast<std::ptrdiff_t>(i + n));
            if (wanted(std::string_view(key))) {
                keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i),
                            keys_.begin() + static_cast<std::ptrdiff_t>(i + n));
                return key;
            }
            i += n;
        }
        return {};
    }

    // Ctrl-Break (Ctrl-C at the terminal, or SIGINT): acted on at the next key read or
    // at the end of the next console write.
    bool breakPending = false;

private:
    std::deque<std::uint8_t> keys_;
    bool scanCodeNext_ = false;  // the 0 of an extended key was read, its scan code not yet
};

KeyboardBuffer& Keyboard();

// Codes of the plain keys the program reacts to.
namespace key {
constexpr char Backspace = 8, Enter = 13, Esc = 27;
constexpr char CtrlBreak = 3;  // what Ctrl-Break reads as while break checking is off
}  // namespace key

// Scan codes of the extended keys.
namespace scan {
constexpr std::uint8_t F1 = 59, F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                       PgDn = 81, Ins = 82, Del = 83;
}

}  // namespace platform
