/*
 * Runs a DOS program in a DOSBox child process and brings its exit code and text screen back. Run
 * plans the drive letters, writes the launcher, its input and the configuration into a private
 * temporary folder and forks; Supervise then handles keys, the time limit and the child's end. The
 * results are read from EXIT.OUT and SCREEN.OUT before the folder is removed. The plan must be
 * complete before the configuration is written from it.
 */
#include "platform/dosbox_run.h"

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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/child_group.h"
#include "platform/crt.h"
#include "platform/dos_setup.h"
#include "platform/dosbox_launcher.h"
#include "platform/host.h"
#include "platform/screen_buffer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform::dosbox {

namespace {

constexpr unsigned kDefaultTimeoutSeconds = 120;
// Each cell takes two bytes, the character and then its attribute: 4000 bytes for 80x25.
constexpr int kScreenBytes = kColumns * kRows * 2;
constexpr int kPollMs = 100;  // the longest the run waits without looking at the terminal

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The DOSBox binary: ZARNITH_DOSBOX, else dosbox on PATH; empty when there is none.
std::string FindDosBox() {
    std::string named = Env("ZARNITH_DOSBOX");
    if (named.empty()) named = "dosbox";
    // A name with a slash is a path and is not searched for on PATH.
    if (named.find('/') != std::string::npos) return ::access(named.c_str(), X_OK) == 0 ? named : "";
    std::string path = Env("PATH");
    std::size_t start = 0;
    // With <= a trailing colon still gives one more, empty entry: for "/bin:" the last round
    // starts at 5, the size of the text.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        // An empty entry in PATH stands for the current folder.
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + named;
        struct stat st {};
        // Folders can pass the X_OK test as well, so the candidate must also be a regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// The limit in seconds. Empty text or anything but digits gives the default, and 0 turns the limit
// off in Supervise.
unsigned TimeoutSeconds() {
    std::string text = Env("ZARNITH_DOS_TIMEOUT");
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return kDefaultTimeoutSeconds;
    // Reading at most nine digits keeps stoul from overflowing; the largest, 999999999, is still
    // below 1 << 30.
    return static_cast<unsigned>(std::min<unsigned long>(std::stoul(text.substr(0, 9)), 1u << 30));
}

// A folder DOSBox can be given in its configuration: no quote, no % (the autoexec is a
// batch file) and no control character.
bool Mountable(const std::string& folder) {
    return std::none_of(folder.begin(), folder.end(), [](char c) {
        // The cast keeps bytes above 127, as in UTF-8 names, from counting as negative and so as
        // control characters.
        return c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// The components of path below folder, or nothing when path is not inside it.
std::optional<std::vector<std::string>> Below(const std::string& folder, const std::string& path) {
    // The slash at the end keeps "/home/ab" from passing as a folder inside "/home/a".
    std::string prefix = folder == "/" ? "/" : folder + "/";
    // The folder itself is inside with no components, which callers must tell apart from nullopt.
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
    // GAME.EXE beside game.exe gives 2, and a folder that cannot be listed gives 0; both are
    // refused.
    return same == 1;
}

struct Mount {
    char letter;
    std::string folder;
};

// The drive letters the run will have. AddTable comes first so that the table's drives keep their
// letters; DosFolder and MountExtra then add to the list, DosFolder only when no present mount
// serves.
class MountPlan {
public:
    // 0, or the DOS code that forbids the run.
    int AddTable(const drivemap::DriveMap& map) {
        for (int i = 0; i < 26; ++i) {
            if (map.folders[i].empty()) continue;
            if (i == 'Z' - 'A') return 3;  // DOSBox's own drive
            if (!Mountable(map.folders[i])) return 3;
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
            // Every component is checked in its own host folder. With C: mounted at "/games",
            // "/games/Doom/sub" becomes "C:\DOOM\SUB" if both names pass; one failing name rules
            // out this mount and the next is tried.
            for (const std::string& part : *parts) {
                if (!SameInsideDosBox(host, part)) {
                    same = false;
                    break;
                }
                host += "/" + part;
                dos += "\\" + drivemap::ToUpper(part);
            }
            // A drive's root needs its backslash, as "C:" alone means the current folder of that
            // drive.
            if (same) return parts->empty() ? dos + "\\" : dos;
        }
        char letter = MountExtra(folder);
        return letter ? std::string(1, letter) + ":\\" : "";
    }

    // Mounts folder at the last free letter; 0 when none is left or it cannot be mounted.
    char MountExtra(const std::string& folder) {
        if (!Mountable(folder)) return 0;
        // Letters go from Y downwards because Z belongs to DOSBox; A to C are never given out
        // here.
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

// A file that cannot be opened reads as empty, which Run and CopyScreenBack catch by checking the
// size.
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
    // The model counts columns and rows from 1 and the file from 0, so the top left corner is
    // stored as 0, 0.
    bytes.push_back(static_cast<char>(model.CursorColumn() - 1));
    bytes.push_back(static_cast<char>(model.CursorRow() - 1));
    return bytes;
}

// Text modes whose screen is 80x25 cells at B800:0000 (mode 7 is at B000 and not one).
bool IsColourTextMode(std::uint8_t mode, std::uint8_t columns) { return (mode == 2 || mode == 3) && columns == 80; }

constexpr char kLeftTextMode[] = "The program left 80x25 text mode: set ZARNITH_DOSBOX_WINDOW=1 to see its screen.";

// After the cells the dump holds four bytes: cursor column, cursor row, video mode and number of
// columns. A shorter dump leaves the model untouched.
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
            // With 80 columns, column 3 of row 2 has its character at (80 + 2) * 2 = 164 and its
            // attribute at 165.
            int i = ((row - 1) * kColumns + (column - 1)) * 2;
            model.SetCell(column, row, Cell{at(i), at(i + 1)});
        }
    // The sum is made as an int, so 255 becomes 256 and is cut to the screen's edge instead of
    // wrapping to 0.
    int column = std::min<int>(at(kScreenBytes) + 1, kColumns), row = std::min<int>(at(kScreenBytes + 1) + 1, kRows);
    model.SetCursorAbsolute(column, row);
}

std::string Configuration(const MountPlan& plan, char privateLetter, bool window) {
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
        "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
        "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
        "[autoexec]\n@echo off\n";
    (void)window;
    // Every folder in the plan has passed Mountable, so none can end the quotes or be expanded as
    // a batch variable.
    for (const Mount& m : plan.mounts()) conf += std::string("mount ") + m.letter + " \"" + m.folder + "\"\n";
    // The final exit closes DOSBox when RUN.COM returns, and that is how a normal run ends for
    // Supervise.
    conf += std::string(1, privateLetter) + ":\nRUN.COM\nexit\n";
    return conf;
}

std::vector<std::string> DosBoxEnvironment(const std::string& home, bool window) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        // Variables set again below are dropped first, so that none stands twice in the list. With
        // a window SDL_VIDEODRIVER stays unset and SDL chooses for itself.
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
            entry.starts_with("XDG_CACHE_HOME=") || entry.starts_with("SDL_VIDEODRIVER=") ||
            entry.starts_with("SDL_AUDIODRIVER="))
            continue;
        env.emplace_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    if (!window) env.emplace_back("SDL_VIDEODRIVER=dummy");
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    return env;
}

// The pointers lead into the strings, so the vector must stay alive and unchanged until execve.
// The null at the end is what execve stops at.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Gives -1 when the system has no such call; Supervise then looks for the child's end at shorter
// intervals.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The run's private folder, removed with everything in it when the run is over.
class RunFolder {
public:
    RunFolder() {
        std::string base = Env("TMPDIR");
        if (base.empty()) base = "/tmp";
        std::string pattern = base + "/zarnith-dos.XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
        // end mark. On failure path_ stays empty, and Run gives up on that.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    }
    ~RunFolder() {
        // With an error_code, remove_all reports file system errors there instead of throwing them
        // out of the destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Stopped means that Supervise killed the child, for Ctrl-C or for the time limit.
enum class Ending { Ran, Stopped };

// Watches DOSBox to its end: Ctrl-C ends it, Ctrl-Z stops it with Zarnith, the time limit
// ends it while no key comes for the program.
Ending Supervise(pid_t pid, ChildGroupGuard& group) {
    Host& host = CurrentHost();
    const int pidfd = OpenPidFd(pid);
    // The limit is wall time, as DOSBox runs on it.
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::seconds(TimeoutSeconds());
    auto lastKey = Clock::now();
    Ending ending = Ending::Ran;
    bool inputGone = false;
    for (;;) {
        // poll skips a negative descriptor. Input that has ended would otherwise be ready in every
        // round and keep the loop spinning.
        const int inputFd = inputGone ? -1 : host.ChildInputFd();
        pollfd fds[2] = {{inputFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        // The pidfd becomes readable when DOSBox ends and wakes poll at once; without one a wait
        // of 10 ms bounds the delay.
        int ready = ::poll(fds, 2, pidfd >= 0 ? kPollMs : 10);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) {
            std::string typed = host.TakeChildInput();
            if (typed.empty()) inputGone = true;
            for (char c : typed) {
                if (c == '\x03') {  // Ctrl-C: the program's DOSBox ends
                    // The signal goes to the whole process group, and the loop runs on so that
                    // waitpid below still collects the child.
                    ending = Ending::Stopped;
                    ::kill(-pid, SIGKILL);
                } else if (c == '\x1a') {  // Ctrl-Z: DOSBox and Zarnith stop together
                    // The order matters: the group is stopped before Zarnith suspends itself and
                    // goes on only after Suspend has returned.
                    group.Stop();
                    host.Suspend();
                    group.Continue();
                }
            }
            // Each key starts the limit anew: with 120 seconds, a key at second 100 moves the end
            // to second 220. Being set after the keys are handled, it also leaves out the time
            // spent in Suspend.
            if (!typed.empty()) lastKey = Clock::now();
        }
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        // ECHILD means that there is no child left to wait for, so waiting on would never end.
        if (done == pid || (done < 0 && errno == ECHILD)) break;
        // Testing ending keeps the kill from being sent again in each round until the child is
        // collected.
        if (limit.count() > 0 && Clock::now() - lastKey >= limit && ending == Ending::Ran) {
            ending = Ending::Stopped;
            ::kill(-pid, SIGKILL);
        }
        host.Present();
    }
    if (pidfd >= 0) ::close(pidfd);
    group.Ended();
    return ending;
}

}  // namespace

bool IsDosProgram(const std::string& hostPath) {
    std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
    // A .COM file has no header to go by, so its name decides. The length test keeps a file named
    // just ".com" out.
    if (name.size() > 4 && drivemap::ToUpper(name.substr(name.size() - 4)) == ".COM") return true;
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[2] = {};
    ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    return n == 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
}

// What fails before DOSBox runs goes into dosError: 11 without a DOSBox, 2 for a program name it
// could not find exactly, 3 for drives or folders, 5 for files that cannot be written, 8 for a
// failed fork. A run that was ended early gives exit code 0x100 instead.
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
    // This folder, the program's and the exchange folder may each take a letter: with only C: in
    // the table they could get Y, X and W. A program folder equal to the current one shares its
    // mount.
    const std::string currentDir = plan.DosFolder(table.startFolder);
    const std::size_t slash = hostPath.find_last_of('/');
    // hostPath must hold a slash. For "/A.COM" the folder is "/" and not an empty string.
    const std::string programFolder = slash == 0 ? "/" : hostPath.substr(0, slash);
    const std::string programName = hostPath.substr(slash + 1);
    if (!SameInsideDosBox(programFolder, programName)) {
        outcome.dosError = 2;
        return outcome;
    }
    std::string programDir = plan.DosFolder(programFolder);
    // Removed on each return from here on, so everything needed from it must be read before Run
    // ends.
    RunFolder run;
    const std::string exchange = run.path() + "/dos";
    // Mounting only notes the path in the plan; the folder itself is made further down, before
    // DOSBox starts.
    const char privateLetter = run.path().empty() ? 0 : plan.MountExtra(exchange);
    if (currentDir.empty() || programDir.empty() || privateLetter == 0) {
        outcome.dosError = 3;
        return outcome;
    }
    // A drive's root already ends in a backslash and other folders do not: "C:\GAMES" gets one,
    // "Y:\" stays as it is.
    if (programDir.back() != '\\') programDir += '\\';
    const std::string home = run.path() + "/home";
    const std::string confPath = run.path() + "/dosbox.conf";
    const bool window = Env("ZARNITH_DOSBOX_WINDOW") == "1" && !Env("DISPLAY").empty();
    std::error_code ec;
    fs::create_directory(exchange, ec);
    fs::create_directory(home, ec);
    // Three fields, each ended by a zero byte: current folder, program path, arguments. The
    // arguments are cut at their first zero byte, which would end the field anyway.
    std::string params = currentDir + '\0' + programDir + drivemap::ToUpper(programName) + '\0' +
                         std::string(argumentText.substr(0, argumentText.find('\0'))) + '\0';
    ScreenBuffer& model = Console();
    const auto launcher = LauncherCode();
    if (!WriteFile(exchange + "/RUN.COM", std::string_view(reinterpret_cast<const char*>(launcher.data()), launcher.size())) ||
        !WriteFile(exchange + "/RUN.IN", params) || !WriteFile(exchange + "/SCREEN.IN", ScreenFile(model)) ||
        !WriteFile(confPath, Configuration(plan, privateLetter, window))) {
        outcome.dosError = 5;
        return outcome;
    }

    std::vector<std::string> argvStrings{dosbox, "-conf", confPath};
    std::vector<std::string> envStrings = DosBoxEnvironment(home, window);
    // Built before the fork so that the child need not allocate memory, which could hang if
    // another thread held the allocator's lock at the fork.
    std::vector<char*> argv = Pointers(argvStrings), envp = Pointers(envStrings);
    const std::string logPath = run.path() + "/dosbox.log";
    // Taken before the fork, because getpid in the child gives the child's own number.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // _exit skips the exit handlers, buffered output and destructors copied from the parent; a
        // normal return would remove the run's folder under it.
        if (!PrepareChildProcess(parent)) _exit(127);
        // Standard input is cut off so that DOSBox takes no keys from the terminal, and its
        // messages go to the log instead of the screen.
        int null = ::open("/dev/null", O_RDONLY);
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || log < 0) _exit(127);
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        // Ignored signals stay ignored across execve, so DOSBox is given the defaults back.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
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
        ending = Supervise(pid, group);
    }

    const std::string result = ReadFile(exchange + "/EXIT.OUT");
    // A complete result has three bytes; fewer mean that DOSBox ended before the launcher had
    // written them.
    if (ending == Ending::Stopped || result.size() < 3) {
        outcome.exitCode = 0x100;  // ended from outside, as a Ctrl-C ends a DOS program
        return outcome;
    }
    const auto status = static_cast<std::uint8_t>(result[0]), code = static_cast<std::uint8_t>(result[1]);
    if (status != 0) {
        // Status 2 becomes "path not found"; for other failures the launcher's code is passed on,
        // or 5 when it gave none.
        outcome.dosError = status == 2 ? 3 : (code != 0 ? code : 5);
        return outcome;
    }
    // The third byte is the high half: code 5 with a third byte of 1 gives 0x0105.
    outcome.exitCode = static_cast<std::uint16_t>(code | static_cast<std::uint8_t>(result[2]) << 8);
    CopyScreenBack(ReadFile(exchange + "/SCREEN.OUT"), model);
    return outcome;
}

}  // namespace platform::dosbox
