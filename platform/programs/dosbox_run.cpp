#include "platform/programs/internal/dosbox_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/programs/internal/child_env.h"
#include "platform/programs/child_group.h"
#include "platform/console/crt.h"
#include "platform/runtime/dos_errors.h"
#include "platform/dos/dos_setup.h"
#include "platform/programs/internal/dosbox_launcher.h"
#include "platform/console/host.h"
#include "platform/console/screen_buffer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform::dosbox {

namespace {

constexpr unsigned kDefaultTimeoutSeconds = 120;
constexpr int kScreenBytes = kColumns * kRows * 2;
constexpr int kPollMs = 100;  // the longest the run waits without looking at the terminal

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The DOSBox binary: ZARNITH_DOSBOX, else dosbox on PATH; empty when there is none.
std::string FindDosBox() {
    std::string named = Env("ZARNITH_DOSBOX");
    if (named.empty()) named = "dosbox";
    if (named.find('/') != std::string::npos) return ::access(named.c_str(), X_OK) == 0 ? named : "";
    std::string path = Env("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + named;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

unsigned TimeoutSeconds() {
    std::string text = Env("ZARNITH_DOS_TIMEOUT");
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return kDefaultTimeoutSeconds;
    return static_cast<unsigned>(std::min<unsigned long>(std::stoul(text.substr(0, 9)), 1u << 30));
}

// A folder DOSBox can be given in its configuration: no quote, no % (the autoexec is a
// batch file) and no control character.
bool Mountable(const std::string& folder) {
    return std::none_of(folder.begin(), folder.end(), [](char c) {
        return c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// The components of path below folder, or nothing when path is not inside it.
std::optional<std::vector<std::string>> Below(const std::string& folder, const std::string& path) {
    std::string prefix = folder == "/" ? "/" : folder + "/";
    if (path == folder) return std::vector<std::string>{};
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = prefix.size();
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Whether DOSBox, which looks names up without regard to case, finds exactly this entry:
// an 8.3 name, no link, and no other entry of the folder with the same name in capitals.
bool SameInsideDosBox(const std::string& folder, const std::string& name) {
    if (!drivemap::IsDosName(name)) return false;
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    const std::string upper = drivemap::ToUpper(name);
    std::error_code ec;
    int same = 0;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (drivemap::ToUpper(it->path().filename().string()) == upper) ++same;
    return same == 1;
}

// A DOS path in the argument text (the compressor's file) that names an existing file
// must name the same one inside DOSBox: every name on it from its drive's root found there
// and nowhere else in another case, and no link on the way.
bool ArgumentMeansTheSameFile(const drivemap::DriveMap& table, std::string_view argumentText) {
    const std::size_t first = argumentText.find_first_not_of(' ');
    if (first == std::string_view::npos) return true;
    std::string_view word = argumentText.substr(first);
    word = word.substr(0, word.find(' '));
    const drivemap::Resolution r = drivemap::Resolve(table, word);
    if (r.failure != drivemap::Failure::None || !r.exists || r.drive < 0) return true;
    const std::string& root = table.folders[static_cast<std::size_t>(r.drive)];
    auto parts = Below(root, r.hostPath);
    if (!parts) return true;
    std::string folder = root;
    for (const std::string& part : *parts) {
        if (!SameInsideDosBox(folder, part)) return false;
        folder += "/" + part;
    }
    return true;
}

struct Mount {
    char letter;
    std::string folder;
};

class MountPlan {
public:
    // 0, or the DOS code that forbids the run.
    int AddTable(const drivemap::DriveMap& map) {
        for (int i = 0; i < 26; ++i) {
            if (map.folders[i].empty()) continue;
            if (i == 'Z' - 'A') return dos_error::PathNotFound;  // DOSBox's own drive
            if (!Mountable(map.folders[i])) return dos_error::PathNotFound;
            mounts_.push_back({static_cast<char>('A' + i), map.folders[i]});
        }
        return 0;
    }

    // The DOS path of a folder: through a mounted drive where every name below it means the
    // same inside DOSBox, else the folder mounted at a free letter. Empty when that fails.
    std::string DosFolder(const std::string& folder) {
        for (const Mount& m : mounts_) {
            auto parts = Below(m.folder, folder);
            if (!parts) continue;
            std::string dos = std::string(1, m.letter) + ":";
            std::string host = m.folder;
            bool same = true;
            for (const std::string& part : *parts) {
                if (!SameInsideDosBox(host, part)) {
                    same = false;
                    break;
                }
                host += "/" + part;
                dos += "\\" + drivemap::ToUpper(part);
            }
            if (same) return parts->empty() ? dos + "\\" : dos;
        }
        char letter = MountExtra(folder);
        return letter ? std::string(1, letter) + ":\\" : "";
    }

    // Mounts folder at the last free letter; 0 when none is left or it cannot be mounted.
    char MountExtra(const std::string& folder) {
        if (!Mountable(folder)) return 0;
        for (char letter = 'Y'; letter >= 'D'; --letter) {
            bool used = std::any_of(mounts_.begin(), mounts_.end(), [&](const Mount& m) { return m.letter == letter; });
            if (used) continue;
            mounts_.push_back({letter, folder});
            return letter;
        }
        return 0;
    }

    const std::vector<Mount>& mounts() const { return mounts_; }

private:
    std::vector<Mount> mounts_;
};

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The model's cells and cursor, as the launcher puts them into the text screen.
std::string ScreenFile(const ScreenBuffer& model) {
    std::string bytes;
    bytes.reserve(kScreenBytes + 2);
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            bytes.push_back(static_cast<char>(model.At(column, row).ch));
            bytes.push_back(static_cast<char>(model.At(column, row).attr));
        }
    bytes.push_back(static_cast<char>(model.CursorColumn() - 1));
    bytes.push_back(static_cast<char>(model.CursorRow() - 1));
    return bytes;
}

// Text modes whose screen is 80x25 cells at B800:0000 (mode 7 is at B000 and not one).
bool IsColourTextMode(std::uint8_t mode, std::uint8_t columns) { return (mode == 2 || mode == 3) && columns == 80; }

constexpr char kLeftTextMode[] = "The program left 80x25 text mode: set ZARNITH_DOSBOX_WINDOW=1 to see its screen.";

void CopyScreenBack(const std::string& dump, ScreenBuffer& model) {
    if (dump.size() < static_cast<std::size_t>(kScreenBytes + 4)) return;
    const auto at = [&](int i) { return static_cast<std::uint8_t>(dump[static_cast<std::size_t>(i)]); };
    if (!IsColourTextMode(at(kScreenBytes + 2), at(kScreenBytes + 3))) {
        // Nothing of the screen is copied; a line says where to look instead.
        Write(kLeftTextMode);
        WriteLn();
        return;
    }
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            int i = ((row - 1) * kColumns + (column - 1)) * 2;
            model.SetCell(column, row, Cell{at(i), at(i + 1)});
        }
    int column = std::min<int>(at(kScreenBytes) + 1, kColumns), row = std::min<int>(at(kScreenBytes + 1) + 1, kRows);
    model.SetCursorAbsolute(column, row);
}

// The bridge's end in Zarnith: a port on 127.0.0.1 for this run that DOSBox's COM1
// connects to. A connection counts once it has sent the run's one-time token; until
// then any number may knock, and those with a wrong token are closed.
class Bridge {
public:
    Bridge() {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != sizeof random) return;
        static const char kHex[] = "0123456789ABCDEF";
        for (unsigned char b : random) {
            token_ += kHex[b >> 4];
            token_ += kHex[b & 15];
        }
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_, 8) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listen_);
            listen_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~Bridge() {
        for (auto& k : knocking_) ::close(k.fd);
        if (connection_ >= 0) ::close(connection_);
        if (listen_ >= 0) ::close(listen_);
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool Usable() const { return listen_ >= 0; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    bool Connected() const { return connection_ >= 0; }

    // The descriptors to wait on.
    void Watch(std::vector<pollfd>& fds) const {
        if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
        for (const auto& k : knocking_) fds.push_back({k.fd, POLLIN, 0});
        if (connection_ >= 0) fds.push_back({connection_, POLLIN, 0});
    }

    // Takes what arrived: new connections, tokens, and the screen's frames into the model.
    void Take(ScreenBuffer& model) {
        if (listen_ >= 0) {
            int fd;
            while ((fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                if (connection_ >= 0) ::close(fd);  // the bridge is up: nobody else
                else knocking_.push_back({fd, {}});
            }
        }
        for (std::size_t i = 0; i < knocking_.size();) {
            Knock& k = knocking_[i];
            bool closed = !ReadInto(k.fd, k.bytes);
            if (k.bytes.size() >= token_.size() || closed) {
                if (!closed && connection_ < 0 && k.bytes.compare(0, token_.size(), token_) == 0) {
                    connection_ = k.fd;
                    frames_ = k.bytes.substr(token_.size());
                } else {
                    ::close(k.fd);
                }
                knocking_.erase(knocking_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
        if (connection_ >= 0) {
            if (!ReadInto(connection_, frames_)) Drop();
            Apply(model);
        }
    }

    // Keys typed for the program, as BIOS keyboard words (character, scan code).
    // Keys typed before the bridge is up wait for it.
    void SendKeys(std::string_view typed) {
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
                if (std::uint8_t scan = ExtendedScanCode(typed.substr(start + 2, i - start - 2), typed[i]); scan != 0) {
                    words += '\0';
                    words += static_cast<char>(scan);
                }
                continue;
            }
            if (c == 0x7F) c = 0x08;
            if (c == '\n') c = '\r';
            words += static_cast<char>(c);
            words += static_cast<char>(ScanCode(c));
        }
        if (listen_ >= 0) unsent_ += words;
        Flush();
    }

    // Keys wait here until the bridge is up, and go out a FIFO's worth (8 keys) per timer
    // tick of the DOS side, so that a paste never overruns the UART.
    void Flush() {
        using Clock = std::chrono::steady_clock;
        if (connection_ < 0 || unsent_.empty() || Clock::now() - lastKeys_ < kKeysEvery) return;
        const std::size_t count = std::min<std::size_t>(unsent_.size(), kKeysAtOnce * 2);
        if (!WriteAll(connection_, unsent_.substr(0, count))) {
            Drop();
            return;
        }
        unsent_.erase(0, count);
        lastKeys_ = Clock::now();
    }
    bool KeysWaiting() const { return connection_ >= 0 && !unsent_.empty(); }

    // The video mode the program left the screen in, as the frames said.
    bool TextMode() const { return textMode_; }

private:
    struct Knock {
        int fd;
        std::string bytes;
    };

    // The PC's scan code of the key an xterm sequence (ESC [ or ESC O, its parameters and
    // its final byte) stands for; 0 when it has none.
    static std::uint8_t ExtendedScanCode(std::string_view parameters, char final) {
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
        } kTilde[] = {{"1", 0x47}, {"2", 0x52}, {"3", 0x53}, {"4", 0x4F}, {"5", 0x49}, {"6", 0x51},
                      {"15", 0x3F}, {"17", 0x40}, {"18", 0x41}, {"19", 0x42}, {"20", 0x43}, {"21", 0x44}};
        const std::string_view number = parameters.substr(0, parameters.find(';'));
        for (const auto& k : kTilde)
            if (k.number == number) return k.scan;
        return 0;
    }

    static std::uint8_t ScanCode(unsigned char c) {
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
        for (int row = 0; row < 4; ++row)
            if (const char* at = std::strchr(kRows[row], lower); at != nullptr && lower != 0)
                return static_cast<std::uint8_t>(kFirst[row] + (at - kRows[row]));
        return 0;
    }

    // Appends what can be read now; false when the other end has gone.
    static bool ReadInto(int fd, std::string& bytes) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    static bool WriteAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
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

    void Drop() {
        ::close(connection_);
        connection_ = -1;
    }

    // Frames: 1 row column count cells..., 2 column row, 3 mode columns.
    void Apply(ScreenBuffer& model) {
        std::size_t at = 0;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(frames_[i]); };
        while (at < frames_.size()) {
            const std::uint8_t kind = byte(at);
            std::size_t need = kind == 1 ? 4 : 3;
            if (frames_.size() - at < need) break;
            if (kind == 1) {
                const int row = byte(at + 1), column = byte(at + 2), count = byte(at + 3);
                need += static_cast<std::size_t>(count) * 2;
                if (frames_.size() - at < need) break;
                if (row >= kRows || column + count > kColumns) {
                    Drop();  // out of step: the rest comes with the screen at the end
                    return;
                }
                for (int i = 0; i < count; ++i)
                    model.SetCell(column + i + 1, row + 1, Cell{byte(at + 4 + 2 * i), byte(at + 5 + 2 * i)});
            } else if (kind == 2) {
                if (textMode_) model.SetCursorAbsolute(std::min(byte(at + 1) + 1, kColumns), std::min(byte(at + 2) + 1, kRows));
            } else if (kind == 3) {
                textMode_ = IsColourTextMode(byte(at + 1), byte(at + 2));
            } else {
                Drop();
                return;
            }
            at += need;
        }
        frames_.erase(0, at);
    }

    int listen_ = -1, port_ = 0, connection_ = -1;
    std::string token_;
    std::vector<Knock> knocking_;
    std::string frames_;
    std::string unsent_;
    static constexpr std::size_t kKeysAtOnce = 8;
    static constexpr std::chrono::milliseconds kKeysEvery{60};
    std::chrono::steady_clock::time_point lastKeys_{};
    bool textMode_ = true;
};

std::string Configuration(const MountPlan& plan, char privateLetter, bool window, const Bridge& bridge) {
    std::string conf =
        "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
        "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        "[render]\nframeskip=0\n"
        "[cpu]\ncore=auto\ncycles=max\n"
        "[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
        "[sblaster]\nsbtype=none\noplmode=none\n"
        "[gus]\ngus=false\n"
        "[midi]\nmpu401=none\nmididevice=none\n"
        "[joystick]\njoysticktype=none\n"
        "[serial]\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
        "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
        "[autoexec]\n@echo off\n";
    (void)window;
    conf.insert(conf.find("serial2="), bridge.Usable() ? "serial1=nullmodem server:127.0.0.1 port:" + std::to_string(bridge.port()) +
                                                            " transparent:1 rxdelay:0\n"
                                                      : "serial1=disabled\n");
    for (const Mount& m : plan.mounts()) conf += std::string("mount ") + m.letter + " \"" + m.folder + "\"\n";
    conf += std::string(1, privateLetter) + ":\nRUN.COM\nexit\n";
    return conf;
}

std::vector<std::string> DosBoxEnvironment(const std::string& home, bool window) {
    std::vector<std::string> add = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache"};
    if (!window) add.emplace_back("SDL_VIDEODRIVER=dummy");
    add.emplace_back("SDL_AUDIODRIVER=dummy");
    return platform::EnvironmentWithout({"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                         "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER="},
                                        std::move(add));
}

// The run's private folder, removed with everything in it when the run is over.
class RunFolder {
public:
    RunFolder() {
        std::string base = Env("TMPDIR");
        if (base.empty()) base = "/tmp";
        std::string pattern = base + "/zarnith-dos.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    }
    ~RunFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

enum class Ending { Ran, Stopped, TimedOut };

// Watches DOSBox to its end: its screen through the bridge into the model, keys to it;
// Ctrl-C ends it, the time limit ends it (counted from the last key typed for it).
Ending Supervise(pid_t pid, ChildGroupGuard& group, Bridge& bridge) {
    Host& host = CurrentHost();
    ScreenBuffer& model = Console();
    const int pidfd = platform::OpenPidFd(pid);
    // The limit is wall time, as DOSBox runs on it.
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::seconds(TimeoutSeconds());
    auto lastKey = Clock::now();
    Ending ending = Ending::Ran;
    bool inputGone = false;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({inputGone ? -1 : host.ChildInputFd(), POLLIN, 0});
        fds.push_back({pidfd, POLLIN, 0});
        bridge.Watch(fds);
        int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()),
                           bridge.KeysWaiting() ? 20 : pidfd >= 0 ? kPollMs : 10);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) {
            std::string typed = host.TakeChildInput();
            if (typed.empty()) inputGone = true;
            std::string keys;
            for (char c : typed) {
                if (c == '\x03') {  // Ctrl-C: the program's DOSBox ends
                    ending = Ending::Stopped;
                    group.Kill();
                } else {
                    keys += c;
                }
            }
            if (!typed.empty()) lastKey = Clock::now();
            bridge.SendKeys(keys);
        }
        bridge.Take(model);
        bridge.Flush();
        int status = 0;
        if (group.Ended(status)) break;
        if (limit.count() > 0 && Clock::now() - lastKey >= limit && ending == Ending::Ran) {
            ending = Ending::TimedOut;
            group.Kill();
        }
        host.Present();
    }
    if (pidfd >= 0) ::close(pidfd);
    return ending;
}

}  // namespace

bool IsDosProgram(const std::string& hostPath) {
    const std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
    if (name.size() > 4 && drivemap::ToUpper(name.substr(name.size() - 4)) == ".COM") return true;
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // a FIFO would block
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char magic[2] = {};
    ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    return n == 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
}

Outcome Run(const std::string& hostPath, std::string_view argumentText) {
    Outcome outcome;
    const std::string dosbox = FindDosBox();
    if (dosbox.empty()) {
        outcome.dosError = 11;
        return outcome;
    }
    const drivemap::DriveMap& table = DriveTable();
    MountPlan plan;
    if (int code = plan.AddTable(table); code != 0) {
        outcome.dosError = code;
        return outcome;
    }
    const std::string currentDir = plan.DosFolder(table.startFolder);
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string programFolder = slash == 0 ? "/" : hostPath.substr(0, slash);
    const std::string programName = hostPath.substr(slash + 1);
    if (!SameInsideDosBox(programFolder, programName)) {
        outcome.dosError = 2;
        return outcome;
    }
    if (!ArgumentMeansTheSameFile(table, argumentText)) {
        outcome.dosError = 2;
        return outcome;
    }
    std::string programDir = plan.DosFolder(programFolder);
    RunFolder run;
    const std::string exchange = run.path() + "/dos";
    const char privateLetter = run.path().empty() ? 0 : plan.MountExtra(exchange);
    if (currentDir.empty() || programDir.empty() || privateLetter == 0) {
        outcome.dosError = 3;
        return outcome;
    }
    if (programDir.back() != '\\') programDir += '\\';
    const std::string home = run.path() + "/home";
    const std::string confPath = run.path() + "/dosbox.conf";
    const bool window = Env("ZARNITH_DOSBOX_WINDOW") == "1" && !Env("DISPLAY").empty();
    std::error_code ec;
    fs::create_directory(exchange, ec);
    fs::create_directory(home, ec);
    Bridge bridge;
    std::string params = currentDir + '\0' + programDir + drivemap::ToUpper(programName) + '\0' +
                         std::string(argumentText.substr(0, argumentText.find('\0'))) + '\0' +
                         (bridge.Usable() && !window ? bridge.token() : "") + '\0';
    ScreenBuffer& model = Console();
    const auto launcher = LauncherCode();
    if (!WriteFile(exchange + "/RUN.COM", std::string_view(reinterpret_cast<const char*>(launcher.data()), launcher.size())) ||
        !WriteFile(exchange + "/RUN.IN", params) || !WriteFile(exchange + "/SCREEN.IN", ScreenFile(model)) ||
        !WriteFile(confPath, Configuration(plan, privateLetter, window, bridge))) {
        outcome.dosError = 5;
        return outcome;
    }

    std::vector<std::string> argvStrings{dosbox, "-conf", confPath};
    std::vector<std::string> envStrings = DosBoxEnvironment(home, window);
    std::vector<char*> argv = platform::Pointers(argvStrings), envp = platform::Pointers(envStrings);
    const std::string logPath = run.path() + "/dosbox.log";
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!PrepareChildProcess(parent)) _exit(127);
        int null = ::open("/dev/null", O_RDONLY);
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || log < 0) _exit(127);
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        RestoreSignalDefaults();
#ifdef SYS_close_range
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
        if (::chdir(run.path().c_str()) != 0) _exit(127);
        ::execve(dosbox.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        outcome.dosError = 8;
        return outcome;
    }
    Ending ending;
    {
        ChildGroupGuard group(pid);
        ending = Supervise(pid, group, bridge);
    }

    const std::string result = ReadFile(exchange + "/EXIT.OUT");
    if (ending != Ending::Ran || result.size() < 3) {
        outcome.exitCode = 0x100;  // ended from outside, as a Ctrl-C ends a DOS program
        outcome.interrupted = ending == Ending::Stopped;
        outcome.timedOut = ending == Ending::TimedOut;
        return outcome;
    }
    const auto status = static_cast<std::uint8_t>(result[0]), code = static_cast<std::uint8_t>(result[1]);
    if (status != 0) {
        outcome.dosError = status == 2 ? dos_error::PathNotFound : (code != 0 ? code : dos_error::AccessDenied);
        return outcome;
    }
    outcome.exitCode = static_cast<std::uint16_t>(code | static_cast<std::uint8_t>(result[2]) << 8);
    CopyScreenBack(ReadFile(exchange + "/SCREEN.OUT"), model);
    return outcome;
}

}  // namespace platform::dosbox
