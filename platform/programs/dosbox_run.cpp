#include "platform/programs/internal/dosbox_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/console/crt.h"
#include "platform/console/host.h"
#include "platform/console/screen_buffer.h"
#include "platform/dos/dos_setup.h"
#include "platform/programs/child_group.h"
#include "platform/programs/internal/child_env.h"
#include "platform/programs/internal/dosbox_bridge.h"
#include "platform/programs/internal/dosbox_launcher.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform::dosbox {

namespace {

constexpr unsigned kDefaultTimeoutSeconds = 120;
constexpr int kScreenBytes = kColumns * kRows * 2;
constexpr int kPollMs = 100;  // the longest the run waits without looking at the terminal
// DOSBox's processor: see the README's figures for why these.
constexpr char kCore[] = "dynamic";
constexpr char kCycles[] = "fixed 400000";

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

// Whether the DOSBox binary is one the launcher can work with (0.74 or later: COM1 as a
// nullmodem, the dynamic core); asked once for each binary. When it is not, one line says
// so once the terminal is given back.
bool DosBoxVersionFits(const std::string& dosbox) {
    static std::string asked;
    static bool fits = false;
    if (asked == dosbox) return fits;
    asked = dosbox;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return fits = true;  // cannot ask: let the run tell
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!PrepareChildProcess(parent)) _exit(127);
        ::dup2(out[1], 1);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 2);
        }
        char* const argv[] = {const_cast<char*>(dosbox.c_str()), const_cast<char*>("-version"), nullptr};
        char* const envp[] = {const_cast<char*>("SDL_VIDEODRIVER=dummy"), const_cast<char*>("HOME=/nonexistent"),
                              nullptr};
        ::execve(dosbox.c_str(), argv, envp);
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    if (pid > 0) {
        ChildGroupGuard group(pid);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[256];
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n <= 0) break;
                if (text.size() < 4096) text.append(buffer, static_cast<std::size_t>(n));
            }
            if (std::chrono::steady_clock::now() >= until) break;
        }
    }
    ::close(out[0]);
    const std::size_t at = text.find("version ");
    int major = 0, minor = 0;
    if (at != std::string::npos) std::sscanf(text.c_str() + at + 8, "%d.%d", &major, &minor);
    fits = major > 0 || minor >= 74;
    if (!fits) {
        std::string found = text.substr(0, text.find('\n'));
        platform::SetNoteAfterRestore("zarnith: DOS programs need DOSBox 0.74 or later; " + dosbox + " is " +
                                      (found.empty() ? std::string("not one") : "\"" + found + "\"") +
                                      " (ZARNITH_DOSBOX names another)");
    }
    return fits;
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
    bool operator==(const Mount&) const = default;
};

class MountPlan {
public:
    // 0, or the DOS code that forbids the run.
    int AddTable(const drivemap::DriveMap& map) {
        for (int i = 0; i < 26; ++i) {
            if (map.folders[drivemap::Slot(i)].empty()) continue;
            if (i == 'Z' - 'A') return dos_error::PathNotFound;  // DOSBox's own drive
            if (!Mountable(map.folders[drivemap::Slot(i)])) return dos_error::PathNotFound;
            mounts_.push_back({static_cast<char>('A' + i), map.folders[drivemap::Slot(i)]});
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
    bool StartsWith(const MountPlan& other) const {
        return other.mounts_.size() <= mounts_.size() &&
               std::equal(other.mounts_.begin(), other.mounts_.end(), mounts_.begin());
    }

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

std::string Configuration(const MountPlan& plan, char privateLetter, const Bridge& bridge) {
    std::string conf =
        "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
        "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        "[render]\nframeskip=0\n"
        "[cpu]\ncore=" +
        std::string(kCore) + "\ncycles=" + kCycles +
        "\n"
        "[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
        "[sblaster]\nsbtype=none\noplmode=none\n"
        "[gus]\ngus=false\n"
        "[midi]\nmpu401=none\nmididevice=none\n"
        "[joystick]\njoysticktype=none\n"
        "[serial]\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
        "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
        "[autoexec]\n@echo off\n";
    conf.insert(conf.find("serial2="),
                bridge.Usable() ? "serial1=nullmodem server:127.0.0.1 port:" + std::to_string(bridge.port()) +
                                      " transparent:1 rxdelay:0 txdelay:1\n"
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
    return platform::EnvironmentWithout(
        {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER="},
        std::move(add));
}

std::string TemporaryFolder() {
    std::string base = Env("TMPDIR");
    return base.empty() ? "/tmp" : base;
}

constexpr char kRunFolderPrefix[] = "zarnith-dos.";

// Private folders left by a Zarnith that is gone (killed while a session ran): its pid is
// in the name. Only folders of this user's, never through a link.
void RemoveOrphanedRunFolders() {
    std::error_code ec;
    const std::string prefix = kRunFolderPrefix;
    for (fs::directory_iterator it(TemporaryFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || dot > 9 ||
            !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dot),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(rest.substr(0, dot)));
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
    }
}

// A session's private folder (mode 0700, Zarnith's pid in its name), removed with
// everything in it when the session is over.
class RunFolder {
public:
    RunFolder() {
        RemoveOrphanedRunFolders();
        std::string pattern = TemporaryFolder() + "/" + kRunFolderPrefix + std::to_string(::getpid()) + ".XXXXXX";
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

// What one run asks of DOS: its mounts, current directory, program and command tail.
struct RunRequest {
    MountPlan plan;
    std::string currentDir, program, tail;
};

// How a run ended: by itself; stopped by the launcher on Ctrl-C (the session goes on);
// stopped with its session.
enum class Ending { Ran, Interrupted, Stopped, TimedOut };
constexpr int kStopWithinMs = 2000;          // the launcher's time to end a program on Ctrl-C
const std::string kStopWord("\xFF\xFF", 2);  // in the keys' place: stop the program

// One DOSBox with the launcher resident in it, serving run after run (or, without a
// bridge, one run). Its group is a child group of its own: it ends with the batch, with
// Zarnith, or when it can no longer be trusted.
class Session {
public:
    // Starts DOSBox with the request's mounts and its private drive; Started() tells.
    Session(const std::string& dosbox, const RunRequest& request) : plan_(request.plan) {
        window_ = Env("ZARNITH_DOSBOX_WINDOW") == "1" && !Env("DISPLAY").empty();
        if (folder_.path().empty()) return;
        exchange_ = folder_.path() + "/dos";
        privateLetter_ = plan_.MountExtra(exchange_);
        if (privateLetter_ == 0) return;
        const std::string home = folder_.path() + "/home", confPath = folder_.path() + "/dosbox.conf";
        std::error_code ec;
        fs::create_directory(exchange_, ec);
        fs::create_directory(home, ec);
        const auto launcher = LauncherCode();
        if (!WriteFile(exchange_ + "/RUN.COM",
                       std::string_view(reinterpret_cast<const char*>(launcher.data()), launcher.size())) ||
            !WriteFile(confPath, Configuration(plan_, privateLetter_, bridge_)) || !WriteRequest(request))
            return;
        std::vector<std::string> argvStrings{dosbox, "-conf", confPath};
        std::vector<std::string> envStrings = DosBoxEnvironment(home, window_);
        std::vector<char*> argv = platform::Pointers(argvStrings), envp = platform::Pointers(envStrings);
        const std::string logPath = folder_.path() + "/dosbox.log";
        const std::string& folder = folder_.path();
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
            if (::chdir(folder.c_str()) != 0) _exit(127);
            ::execve(dosbox.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) return;
        group_ = std::make_unique<ChildGroupGuard>(pid);
        pidfd_ = platform::OpenPidFd(pid);
        pending_ = true;  // the first request is in RUN.IN already
    }
    ~Session() {
        group_.reset();  // the group ends before its folder goes
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Started() const { return group_ != nullptr; }
    // Whether DOSBox still runs and may take another program.
    bool Usable() {
        int status = 0;
        return group_ && !group_->Ended(status) && !broken_ && bridge_.Usable() && (bridge_.Connected() || pending_);
    }
    bool Serves(const MountPlan& plan) const { return plan.mounts() == plan_.mounts(); }
    const MountPlan& plan() const { return plan_; }

    // Runs the request; the outcome from its exchange files.
    Outcome Run(const RunRequest& request) {
        Outcome outcome;
        if (!pending_ && !WriteRequest(request)) {
            outcome.dosError = dos_error::AccessDenied;
            return outcome;
        }
        pending_ = false;
        std::error_code ec;
        fs::resize_file(exchange_ + "/EXIT.OUT", 0, ec);  // nothing of the last run is read for this one
        ScreenBuffer& model = Console();
        const Ending ending = Supervise();
        const bool ended = ending == Ending::Stopped || ending == Ending::TimedOut;
        const std::string result = ended ? "" : ReadFile(exchange_ + "/EXIT.OUT");
        // A program that left DOS changed, or no result: the next run gets a new session.
        if (result.size() < 4 || result[3] != 0) broken_ = true;
        if (ending != Ending::Ran || result.size() < 4) {
            outcome.exitCode = 0x100;  // ended from outside, as a Ctrl-C ends a DOS program
            outcome.interrupted = ctrlCTyped_;
            outcome.timedOut = ending == Ending::TimedOut;
            return outcome;
        }
        const auto status = static_cast<std::uint8_t>(result[0]), code = static_cast<std::uint8_t>(result[1]);
        if (status != 0) {
            outcome.dosError = status == 2 ? dos_error::PathNotFound : (code != 0 ? code : dos_error::AccessDenied);
            return outcome;
        }
        outcome.exitCode = static_cast<std::uint16_t>(code | static_cast<std::uint8_t>(result[2]) << 8);
        CopyScreenBack(ReadFile(exchange_ + "/SCREEN.OUT"), model);
        return outcome;
    }

private:
    bool WriteRequest(const RunRequest& request) {
        std::string drives;
        // The private drive's names never change: only the others need their cache cleared.
        for (const Mount& m : plan_.mounts())
            if (m.letter != privateLetter_) drives += m.letter;
        const std::string params = request.currentDir + '\0' + request.program + '\0' + request.tail + '\0' +
                                   (bridge_.Usable() ? bridge_.token() : "") + '\0' + drives + '\0';
        return WriteFile(exchange_ + "/RUN.IN", params) && WriteFile(exchange_ + "/SCREEN.IN", ScreenFile(Console()));
    }

    // Watches the run to its end: the command given once the launcher is ready, the
    // screen through the bridge into the model, keys to it; Ctrl-C, the time limit
    // (counted from the last key typed for it) and a broken bridge end the session.
    Ending Supervise() {
        Host& host = CurrentHost();
        ScreenBuffer& model = Console();
        using Clock = std::chrono::steady_clock;
        const auto limit = std::chrono::seconds(TimeoutSeconds());
        auto lastKey = Clock::now();
        const bool bridged = bridge_.Usable();
        bool commanded = false, inputGone = false;
        std::optional<Clock::time_point> stopping;
        std::vector<pollfd> fds;
        ctrlCTyped_ = false;
        for (;;) {
            fds.clear();
            fds.push_back({inputGone ? -1 : host.ChildInputFd(), POLLIN, 0});
            fds.push_back({pidfd_, POLLIN, 0});
            bridge_.Watch(fds);
            int wait = pidfd_ >= 0 ? kPollMs : 10;
            if (const int due = bridge_.WaitMs(); due >= 0) wait = std::min(wait, due);
            if (!commanded && bridge_.ReadyCount() > commands_) wait = 0;  // the launcher waits already
            if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait) < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) {
                std::string typed = host.TakeChildInput();
                if (typed.empty()) inputGone = true;
                const std::size_t ctrlC = typed.find('\x03');
                if (!typed.empty()) lastKey = Clock::now();
                bridge_.SendKeys(typed.substr(0, ctrlC));
                if (ctrlC != std::string::npos) ctrlCTyped_ = true;
                if (ctrlC != std::string::npos && !stopping) {
                    // Ctrl-C: the launcher ends the program; without a bridge, its DOSBox ends.
                    if (!bridged || !commanded) return End();
                    bridge_.DropKeys();
                    if (!bridge_.SendRaw(kStopWord)) return End();
                    stopping = Clock::now();
                }
            }
            bridge_.Take(model);
            // The launcher says it is ready once when it starts and once after each run.
            if (!commanded && bridge_.ReadyCount() > commands_) {
                bridge_.DropKeys();  // typed before the program was there: DOS would drop them too
                if (!bridge_.SendRaw(bridge_.token() + "R")) return End();
                commanded = true;
                ++commands_;
            } else if (commanded && bridge_.ReadyCount() > commands_) {
                bridge_.DropKeys();
                return stopping ? Ending::Interrupted : Ending::Ran;
            }
            if (stopping && Clock::now() - *stopping >= std::chrono::milliseconds(kStopWithinMs)) return End();
            if (commanded && !stopping) bridge_.Flush();
            int status = 0;
            if (group_->Ended(status)) {
                if (bridged) return Ending::Stopped;
                broken_ = true;  // a run without a bridge ends its DOSBox: its files say how it went
                return Ending::Ran;
            }
            if (bridged && commanded && !bridge_.Connected()) return End();
            if (limit.count() > 0 && Clock::now() - lastKey >= limit) {
                End();
                return Ending::TimedOut;
            }
            // Zarnith is being ended (SIGTERM, SIGHUP, SIGQUIT): the session goes first.
            if (platform::EndingSignalPending()) return End();
            host.Present();
        }
        return End();
    }

    Ending End() {
        broken_ = true;
        group_->Kill();
        return Ending::Stopped;
    }

    bool ctrlCTyped_ = false;  // during the run in hand
    RunFolder folder_;
    MountPlan plan_;
    Bridge bridge_;
    std::string exchange_;
    char privateLetter_ = 0;
    bool window_ = false, pending_ = false, broken_ = false;
    unsigned commands_ = 0;
    std::unique_ptr<ChildGroupGuard> group_;
    int pidfd_ = -1;
};

// The session DOS programs share while a batch lives (batches_ > 0).
std::unique_ptr<Session> session;
int batches = 0;

// The request for a run, or the DOS code that forbids it. The plan starts from the
// session's mounts, so that a folder it mounted of its own is found where it is.
int Prepare(const std::string& hostPath, std::string_view argumentText, RunRequest& request) {
    const drivemap::DriveMap& table = DriveTable();
    if (int code = request.plan.AddTable(table); code != 0) return code;
    if (session && session->plan().StartsWith(request.plan)) request.plan = session->plan();
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string programFolder = slash == 0 ? "/" : hostPath.substr(0, slash);
    const std::string programName = hostPath.substr(slash + 1);
    if (!SameInsideDosBox(programFolder, programName) || !ArgumentMeansTheSameFile(table, argumentText))
        return dos_error::FileNotFound;
    request.currentDir = request.plan.DosFolder(table.startFolder);
    std::string programDir = request.plan.DosFolder(programFolder);
    if (request.currentDir.empty() || programDir.empty()) return dos_error::PathNotFound;
    if (programDir.back() != '\\') programDir += '\\';
    request.program = programDir + drivemap::ToUpper(programName);
    request.tail = std::string(argumentText.substr(0, argumentText.find('\0')));
    return 0;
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
    if (dosbox.empty() || !DosBoxVersionFits(dosbox)) {
        outcome.dosError = dos_error::InvalidFormat;
        return outcome;
    }
    RunRequest request;
    int code = Prepare(hostPath, argumentText, request);
    if (session && !(code == 0 && session->Serves(request.plan) && session->Usable())) {
        // A folder the session lacks, or a session that cannot go on: a new one.
        session.reset();
        request = RunRequest{};
        code = Prepare(hostPath, argumentText, request);
    }
    if (code != 0) {
        outcome.dosError = code;
        return outcome;
    }
    if (!session) {
        session = std::make_unique<Session>(dosbox, request);
        if (!session->Started()) {
            session.reset();
            outcome.dosError = dos_error::NotEnoughMemory;
            return outcome;
        }
    }
    outcome = session->Run(request);
    if (batches == 0 || !session->Usable()) session.reset();
    return outcome;
}

void BeginBatch() { ++batches; }

void EndBatch() {
    if (batches > 0 && --batches == 0) session.reset();
}

bool SessionRunning() { return session != nullptr; }

}  // namespace platform::dosbox
