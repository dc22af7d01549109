/*
 * Carries a DOS program's screen and keys over a loopback TCP connection between DOSBox and the
 * screen model. The constructor makes a token and opens the listener; Take accepts connections,
 * keeps the first that opens with the token and applies its frames to the model. The other way,
 * SendKeys turns typed text into pairs of character and scan code, which Flush sends in paced
 * portions. The caller polls the descriptors from Watch for no longer than WaitMs says, then calls
 * Take and Flush. A failed transfer or a frame that makes no sense ends the connection.
 */
#include "platform/programs/internal/dosbox_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::dosbox {

namespace {

// Frames from the launcher (tools/dosrun/run.asm).
enum Frame : std::uint8_t { kCells = 1, kCursor = 2, kMode = 3, kReady = 4 };

}  // namespace

// Judges both the mode frames here and the screen file read after a run; mode 3 with 40 columns
// fails, since the model's rows are 80 cells wide.
bool IsColourTextMode(std::uint8_t mode, std::uint8_t columns) { return (mode == 2 || mode == 3) && columns == 80; }

Bridge::Bridge() {
    unsigned char random[8];
    // Without a token no connection could be told from another, so no listener is opened either.
    if (::getrandom(random, sizeof random, 0) != sizeof random) return;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char b : random) {
        // Two digits for each byte, high half first: 0x3F becomes "3F", and the whole token is 16
        // characters.
        token_ += kHex[b >> 4];
        token_ += kHex[b & 15];
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the zeroed address, so the kernel picks a free one; getsockname
    // reads it back for DOSBox's configuration.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listen_);
        listen_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
}

Bridge::~Bridge() {
    for (auto& p : pending_) ::close(p.fd);
    if (connection_ >= 0) ::close(connection_);
    if (listen_ >= 0) ::close(listen_);
}

void Bridge::Watch(std::vector<pollfd>& fds) const {
    // A full set of pending connections leaves new ones in the kernel's queue: the port is
    // looked at again when a place frees, so a flood cannot keep the wait busy.
    if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
    for (const auto& p : pending_) fds.push_back({p.fd, POLLIN, 0});
    if (connection_ >= 0) fds.push_back({connection_, POLLIN, 0});
}

// Milliseconds to the nearest deadline, of a token still awaited or of the next portion of keys;
// -1 when there is none.
int Bridge::WaitMs() const {
    int wait = -1;
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point at) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
        // The cast cuts fractions off, so one is added to keep the caller from waking too early:
        // 4.6 ms left gives 5, and a deadline already past gives 1.
        const int left = static_cast<int>(std::max<long long>(ms, 0) + 1);
        wait = wait < 0 ? left : std::min(wait, left);
    };
    for (const auto& p : pending_) until(p.since + std::chrono::milliseconds(kTokenWithinMs));
    if (connection_ >= 0 && !unsent_.empty()) until(lastKeys_ + kKeysEvery);
    return wait;
}

void Bridge::Accept() {
    int fd;
    // The listener does not block, so accept4 fails once no connection waits, and the loop ends.
    while ((fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
        if (pending_.size() >= kMostPending) {
            ::close(pending_.front().fd);
            pending_.erase(pending_.begin());
        }
        pending_.push_back({fd, {}, Clock::now()});
    }
}

void Bridge::Take(ScreenBuffer& model) {
    if (listen_ >= 0) Accept();
    const auto now = Clock::now();
    for (std::size_t i = 0; i < pending_.size();) {
        Pending& p = pending_[i];
        const bool closed = !ReadInto(p.fd, p.bytes);
        const bool late = now - p.since >= std::chrono::milliseconds(kTokenWithinMs);
        // Fewer bytes than the token's length decide nothing yet: the connection stays pending
        // until more come, it closes or its time is up.
        if (p.bytes.size() >= token_.size() || closed || late) {
            if (!closed && p.bytes.size() >= token_.size() && connection_ < 0 &&
                p.bytes.compare(0, token_.size(), token_) == 0) {
                connection_ = p.fd;
                // The launcher's first frames may arrive in the same read as the token; what
                // follows the token is kept for Apply.
                frames_ = p.bytes.substr(token_.size());
            } else {
                ::close(p.fd);
            }
            // The next connection moves into place i, so i is not advanced.
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    if (connection_ >= 0 && listen_ >= 0) {
        // The bridge is up: nobody else gets in.
        for (auto& p : pending_) ::close(p.fd);
        pending_.clear();
        ::close(listen_);
        // Nothing here opens the listener again, so after a Drop no other launcher can connect to
        // this Bridge.
        listen_ = -1;
    }
    if (connection_ >= 0) {
        if (!ReadInto(connection_, frames_)) {
            Apply(model);  // what came before the end still counts
            Drop();
            return;
        }
        Apply(model);
    }
}

// Each key becomes two bytes, the character and its scan code: "a" gives 0x61 0x1E, and the Up
// key's ESC [ A gives 0x00 0x48. An ESC not followed by [ or O counts as the Esc key itself.
void Bridge::SendKeys(std::string_view typed) {
    std::string words;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(typed[i]);
        // A terminal's escape sequence: the extended key's BIOS word (0, scan code), or
        // nothing for one without a PC key.
        if (c == 0x1B && i + 1 < typed.size() && (typed[i + 1] == '[' || typed[i + 1] == 'O')) {
            const std::size_t start = i;
            i += 2;
            while (i < typed.size() && static_cast<unsigned char>(typed[i]) < 0x40) ++i;
            if (i >= typed.size()) break;  // cut off: dropped
            // For ESC [ 5 ~ the parameters are "5" and the final byte is "~", which gives 0x49.
            if (std::uint8_t scan = ExtendedScanCode(typed.substr(start + 2, i - start - 2), typed[i]); scan != 0) {
                words += '\0';
                words += static_cast<char>(scan);
            }
            continue;
        }
        // Terminals commonly send DEL for Backspace, where DOS expects 0x08; Enter must arrive as
        // a carriage return.
        if (c == 0x7F) c = 0x08;
        if (c == '\n') c = '\r';
        words += static_cast<char>(c);
        words += static_cast<char>(ScanCode(c));
    }
    if (Usable()) unsent_ += words;
    Flush();
}

// Keys go out a FIFO's worth (8 keys) per timer tick of the DOS side, so that a paste
// never overruns the UART.
void Bridge::Flush() {
    // Keys that are not due yet stay in unsent_, and WaitMs tells the caller when to come back.
    if (connection_ < 0 || unsent_.empty() || Clock::now() - lastKeys_ < kKeysEvery) return;
    // Counted in bytes, two for each key; unsent_ grows by whole pairs, so a portion never splits
    // one.
    const std::size_t count = std::min<std::size_t>(unsent_.size(), kKeysAtOnce * 2);
    if (!WriteAll(connection_, unsent_.substr(0, count))) {
        Drop();
        return;
    }
    unsent_.erase(0, count);
    lastKeys_ = Clock::now();
}

// Goes out at once, ahead of keys still in unsent_ and without their pacing, as the start and stop
// commands need.
bool Bridge::SendRaw(const std::string& bytes) {
    if (connection_ < 0) return false;
    if (WriteAll(connection_, bytes)) return true;
    Drop();
    return false;
}

// The PC's scan code of the key an xterm sequence (ESC [ or ESC O, its parameters and
// its final byte) stands for; 0 when it has none.
std::uint8_t Bridge::ExtendedScanCode(std::string_view parameters, char final) {
    switch (final) {
        case 'A': return 0x48;  // Up
        case 'B': return 0x50;  // Down
        case 'C': return 0x4D;  // Right
        case 'D': return 0x4B;  // Left
        case 'H': return 0x47;  // Home
        case 'F': return 0x4F;  // End
        case 'P': return 0x3B;  // F1 .. F4
        case 'Q': return 0x3C;
        case 'R': return 0x3D;
        case 'S': return 0x3E;
        case '~': break;
        default: return 0;
    }
    static const struct {
        std::string_view number;
        std::uint8_t scan;
    } kTilde[] = {{"1", 0x47},  {"2", 0x52},  {"3", 0x53},  {"4", 0x4F},  {"5", 0x49},  {"6", 0x51},
                  {"15", 0x3F}, {"17", 0x40}, {"18", 0x41}, {"19", 0x42}, {"20", 0x43}, {"21", 0x44}};
    // Modifiers after the semicolon are ignored: "5;2" is looked up as "5".
    const std::string_view number = parameters.substr(0, parameters.find(';'));
    for (const auto& k : kTilde)
        if (k.number == number) return k.scan;
    return 0;
}

// Keys in a row have consecutive scan codes, so a row's first code plus the position gives the
// key's: "D" is looked up as "d", third in its row, and gives 0x1E + 2 = 0x20. Characters outside
// the rows, such as "!", give 0.
std::uint8_t Bridge::ScanCode(unsigned char c) {
    static const char kRows[][11] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const std::uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2C};
    switch (c) {
        case 0x1B: return 0x01;
        case 0x08: return 0x0E;
        case '\t': return 0x0F;
        case '\r': return 0x1C;
        case ' ': return 0x39;
    }
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // strchr also finds the terminating zero of a row, so character 0 has to be ruled out.
    for (int row = 0; row < 4; ++row)
        if (const char* at = std::strchr(kRows[row], lower); at != nullptr && lower != 0)
            return static_cast<std::uint8_t>(kFirst[row] + (at - kRows[row]));
    return 0;
}

// Appends what can be read now; false when the other end has gone.
bool Bridge::ReadInto(int fd, std::string& bytes) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only an emptied socket counts as still open; end of file (n is 0) and other errors
        // return false, with the bytes read before them already appended.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool Bridge::WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE; a partial
        // send goes on from done.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Bridge::Drop() {
    ::close(connection_);
    connection_ = -1;
}

// Frames: 1 row column count cells..., 2 column row, 3 mode columns, 4 (ready).
void Bridge::Apply(ScreenBuffer& model) {
    std::size_t at = 0;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(frames_[i]); };
    while (at < frames_.size()) {
        const std::uint8_t kind = byte(at);
        std::size_t need = kind == kCells ? 4 : kind == kReady ? 1 : 3;
        // TCP may cut a frame anywhere: an unfinished one stays in frames_ until a later Take
        // brings the rest.
        if (frames_.size() - at < need) break;
        if (kind == kCells) {
            const int row = byte(at + 1), column = byte(at + 2), count = byte(at + 3);
            // The cell count is known only now: 3 cells make 4 + 3 * 2 = 10 bytes.
            need += static_cast<std::size_t>(count) * 2;
            if (frames_.size() - at < need) break;
            if (row >= kRows || column + count > kColumns) {
                Drop();  // out of step: the session cannot be trusted any more
                return;
            }
            for (int i = 0; i < count; ++i) {
                const std::size_t pair = at + 4 + 2 * static_cast<std::size_t>(i);  // count is a byte: i >= 0
                // Frames count rows and columns from 0, the model from 1.
                model.SetCell(column + i + 1, row + 1, Cell{byte(pair), byte(pair + 1)});
            }
        } else if (kind == kCursor) {
            if (textMode_)
                model.SetCursorAbsolute(std::min(byte(at + 1) + 1, kColumns), std::min(byte(at + 2) + 1, kRows));
        } else if (kind == kMode) {
            // While this is false, cursor frames are consumed without moving the model's cursor.
            textMode_ = IsColourTextMode(byte(at + 1), byte(at + 2));
        } else if (kind == kReady) {
            // The run loop compares this count with the commands it has sent, to learn when to
            // start a program and when one has ended.
            ++ready_;
            textMode_ = true;
        } else {
            Drop();
            return;
        }
        at += need;
    }
    // Removes the whole frames handled above in one go.
    frames_.erase(0, at);
}

}  // namespace platform::dosbox
