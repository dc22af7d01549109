// A host program runs directly (no shell) in an 80x25 pseudo-terminal (kept from one program
// to the next: ChildTerminal) whose output lands in the console model while the program's keys
// go to it. Ctrl-C goes to the program (a second one within two seconds ends its whole group);
// the child's group stops and goes on with Zarnith (tty_session).
#include "platform/programs/internal/host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/crt.h"
#include "platform/console/host.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_setup.h"
#include "platform/programs/child_group.h"
#include "platform/programs/internal/child_env.h"
#include "platform/programs/internal/pty_screen.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

extern char** environ;

namespace {

constexpr int kPresentEveryMs = 30;
constexpr int kLookEveryMs = 100;  // a resize or a continue is drawn within this time

std::uint16_t ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
    return 0x100;
}

// What the child reports when it cannot start: written into Zarnith's memory, which it
// shares until execve (see Spawn).
struct StartFailure {
    enum Stage { None, Folder, Execve } stage = None;
    int error = 0;
};

std::vector<std::string> SplitOnBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Zarnith's environment with the drive table in it and a terminal libvterm understands.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> add = drivemap::EnvironmentEntries(platform::DriveTable());
    add.insert(add.end(), {"TERM=xterm-256color", "COLUMNS=80", "LINES=25"});
    return platform::EnvironmentWithout({"ZARNITH_DRIVE_", "TERM=", "COLUMNS=", "LINES="}, std::move(add));
}

// In the child, between its start and execve: only calls that are safe there. It shares
// Zarnith's memory until execve (see Spawn), so it changes nothing but its own process
// and `failure`.
struct ChildStart {
    pid_t parent;
    int slave, master;
    const char* folder;
    const char* path;
    char** argv;
    char** envp;
    const sigset_t* mask;  // the signal mask to run the program with
    StartFailure failure;  // set by the child when it cannot start
};

// The child runs on a stack of its own that the address sanitizer never saw made, and
// shares Zarnith's memory: its checks would misread that stack, and their bookkeeping would
// change Zarnith's. So neither function of the child is sanitized.
#define ZARNITH_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

[[noreturn]] ZARNITH_CHILD_CODE void StartChild(ChildStart& c) {
    // No handler of Zarnith's may run here: each goes back to its default before the
    // signals blocked for the start are let through again.
    platform::RestoreSignalDefaults();
    ::close(c.master);
    ::setsid();
    if (!platform::PrepareChildProcess(c.parent, platform::ChildGroupBy::OwnSession)) _exit(127);
    ::ioctl(c.slave, TIOCSCTTY, 0);
    ::dup2(c.slave, 0);
    ::dup2(c.slave, 1);
    ::dup2(c.slave, 2);
    if (c.slave > 2) ::close(c.slave);
#ifdef SYS_close_range
    // Whatever the parent left open goes at execve.
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    ::sigprocmask(SIG_SETMASK, c.mask, nullptr);
    if (::chdir(c.folder) != 0) {
        c.failure = StartFailure{StartFailure::Folder, errno};
        _exit(127);
    }
    ::execve(c.path, c.argv, c.envp);
    c.failure = StartFailure{StartFailure::Execve, errno};
    _exit(127);
}

ZARNITH_CHILD_CODE int ChildMain(void* start) { StartChild(*static_cast<ChildStart*>(start)); }

// Starts the child as vfork does: in Zarnith's memory, with Zarnith held until the child
// calls execve or ends, so that no copy of Zarnith's address space is made for a program
// that replaces it at once, and what the child reports on a failed start is in `start`
// when this returns. Signals stay blocked in Zarnith meanwhile. The pid, or -1; pidfd gets
// a descriptor that becomes readable when the child ends, or -1.
pid_t Spawn(ChildStart& start, int& pidfd) {
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    start.mask = &old;
    // The child's stack, made once: one child starts at a time, and Zarnith waits while
    // it runs on it.
    constexpr std::size_t kStack = 64 * 1024;
    static void* const stack =
        ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pid_t pid = -1;
    int error = ENOMEM;
    if (stack != MAP_FAILED) {
        constexpr int kFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;
        pidfd = -1;
        pid = ::clone(ChildMain, static_cast<char*>(stack) + kStack, kFlags | CLONE_PIDFD, &start, &pidfd);
        if (pid < 0 && errno == EINVAL) {  // a kernel without CLONE_PIDFD
            pidfd = -1;
            pid = ::clone(ChildMain, static_cast<char*>(stack) + kStack, kFlags, &start);
        }
        error = errno;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return pid;
}

// The pseudo-terminal host programs run in, kept from one program to the next: making one
// and tearing it down costs more than starting a small program. It goes to the next
// program only when the last one left it as a new one: no process holds its other end
// any more (the master reads EIO once the output is drained) and no session owns it;
// then its modes, window size and flow are put back as they were made and whatever is
// still queued either way is thrown away. Otherwise it is closed and a new one made, so
// nothing a program or what it left running writes after its end reaches the next one.
class ChildTerminal {
public:
    // The master (non-blocking) and a new descriptor of the other end, both close-on-exec;
    // false, with errno set, when no terminal can be had.
    bool Open(int& master, int& slave) {
        if (master_ >= 0 && !inUse_ && Renew(slave)) {
            master = master_;
            inUse_ = true;
            return true;
        }
        Close();
        winsize size = Size();
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
            master_ = -1;
            return false;
        }
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (::tcgetattr(slave, &fresh_) != 0) {
            const int error = errno;
            ::close(slave);
            Close();
            errno = error;
            return false;
        }
        master = master_;
        inUse_ = true;
        return true;
    }

    // After the program's end; leftAlone: the master's last read, after the end, gave EIO.
    // A terminal never given back (an error left the run) is not used again either.
    void Release(bool leftAlone) {
        inUse_ = false;
        pid_t session = 0;
        const bool noSession = ::ioctl(master_, TIOCGSID, &session) != 0 && errno == ENOTTY;
        if (!leftAlone || !noSession) Close();
    }

private:
    static winsize Size() {
        winsize size{};
        size.ws_row = platform::kRows;
        size.ws_col = platform::kColumns;
        return size;
    }

    // A new descriptor of the kept terminal's other end, made as new again.
    bool Renew(int& slave) {
        slave = ::ioctl(master_, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return false;
        winsize size = Size();
        // Output stopped by the stop key goes on when the start-stop keys are switched off.
        termios noFlowKeys = fresh_;
        noFlowKeys.c_iflag &= ~static_cast<tcflag_t>(IXON);
        int discipline = -1;
        // The queues first: a stop key typed late and not yet taken in goes with them
        // instead of stopping the next program's output.
        if (::ioctl(slave, TIOCGETD, &discipline) == 0 && discipline == N_TTY && ::ioctl(slave, TIOCNXCL) == 0 &&
            ::tcflush(slave, TCIOFLUSH) == 0 && ::tcflow(slave, TCOON) == 0 &&
            ::tcsetattr(slave, TCSANOW, &noFlowKeys) == 0 && ::tcsetattr(slave, TCSANOW, &fresh_) == 0 &&
            ::ioctl(slave, TIOCSWINSZ, &size) == 0)
            return true;
        ::close(slave);
        return false;
    }

    void Close() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        inUse_ = false;
    }

    int master_ = -1;
    bool inUse_ = false;
    termios fresh_{};
};

ChildTerminal childTerminal;

// One supervised run: the child's output on its way into the model, what waits to go to
// the child, and when the screen was last shown.
struct Supervision {
    using Clock = std::chrono::steady_clock;

    Supervision(int childPidfd, int childMaster, platform::ChildGroupGuard& childGroup)
        : pidfd(childPidfd), master(childMaster), group(childGroup) {}

    // Reads all the child wrote so far into its screen.
    void DrainMaster() {
        for (;;) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                if (!screen) screen.emplace(model);
                screen->Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            alone = n < 0 && errno == EIO;  // the terminal's last user left
            if (n == 0 || (n < 0 && errno != EAGAIN)) masterOpen = false;
            return;
        }
    }

    void Show(bool force) {
        if (screen && screen->CopyInto(model)) unshown = true;
        auto now = Clock::now();
        // At least every kLookEveryMs, so that a resize or a continue is drawn anew.
        if ((unshown && now - lastPresent >= std::chrono::milliseconds(kPresentEveryMs)) || force ||
            now - lastPresent >= std::chrono::milliseconds(kLookEveryMs)) {
            host.Present();
            lastPresent = now;
            unshown = false;
        }
    }

    // Keys typed for the child go to it; Ctrl-C too (the pseudo-terminal makes it SIGINT),
    // and a second one ends the group.
    void TakeTyped(const std::string& typed) {
        for (char c : typed)
            if (c == '\x03') {
                interrupted = true;
                group.Interrupt(host.NowMs());
            }
        toChild += typed;
    }

    // One wait for the child's output, the host's input or the child's end, and what follows
    // from it. False when the wait itself failed.
    bool Turn() {
        const int inputFd = inputGone ? -1 : host.ChildInputFd();
        pollfd fds[3];
        int count = 0, masterAt = -1, inputAt = -1, pidAt = -1;
        if (masterOpen) {
            masterAt = count;
            fds[count++] = pollfd{master, static_cast<short>(POLLIN | (toChild.empty() ? 0 : POLLOUT)), 0};
        }
        if (inputFd >= 0) {
            inputAt = count;
            fds[count++] = pollfd{inputFd, POLLIN, 0};
        }
        if (pidfd >= 0) {
            pidAt = count;
            fds[count++] = pollfd{pidfd, POLLIN, 0};
        }
        int timeout = pidfd >= 0 ? kLookEveryMs : 10;
        if (unshown) timeout = std::min(timeout, kPresentEveryMs);
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno != EINTR) return false;

        if (masterAt >= 0 && ready > 0) {
            const short got = fds[masterAt].revents;
            if (got & (POLLIN | POLLHUP | POLLERR)) DrainMaster();
            if ((got & POLLOUT) && !toChild.empty()) {
                ssize_t n = ::write(master, toChild.data(), toChild.size());
                if (n > 0) toChild.erase(0, static_cast<std::size_t>(n));
            }
        }
        if (inputAt >= 0 && ready > 0 && fds[inputAt].revents != 0) {
            std::string typed = host.TakeChildInput();
            if (typed.empty()) inputGone = true;  // readable yet empty: its end
            TakeTyped(typed);
        }
        if (screen) {
            toChild += screen->TakeReplies();
            for (int bells = screen->TakeBells(); bells > 0; --bells) host.Bell();
        }
        if (!toChild.empty() && masterOpen) {
            ssize_t n = ::write(master, toChild.data(), toChild.size());
            if (n > 0) toChild.erase(0, static_cast<std::size_t>(n));
        }

        // A signal that ends Zarnith ends the program first (Exec then lets the flow end).
        if (platform::EndingSignalPending()) group.Kill();
        if (pidfd < 0 || (pidAt >= 0 && ready > 0 && (fds[pidAt].revents & POLLIN))) exited = group.Ended(status);
        Show(false);
        return true;
    }

    platform::Host& host = platform::CurrentHost();
    platform::ScreenBuffer& model = platform::Console();
    const int pidfd;
    const int master;
    platform::ChildGroupGuard& group;
    // The child's terminal is made when the child first writes: a silent program needs none.
    std::optional<platform::ChildScreen> screen;
    Clock::time_point lastPresent = Clock::now() - std::chrono::milliseconds(kPresentEveryMs);
    bool unshown = false;
    bool exited = false, masterOpen = true, alone = false;
    bool interrupted = false;
    bool inputGone = false;  // the host's input ended: nothing more to watch there
    int status = 0;
    std::string toChild;
    char buffer[4096];
};

// Runs the started child to its end: output into the model, input to the child; its
// exit status becomes the exit code. True when, after the end, no process held the
// terminal's other end any more.
bool Supervise(pid_t pid, int pidfd, int master, platform::ChildGroupGuard& group,
               platform::programs::HostRunOutcome& outcome) {
    if (pidfd < 0) pidfd = platform::OpenPidFd(pid);
    Supervision run(pidfd, master, group);
    while (!run.exited)
        if (!run.Turn()) break;
    if (!run.exited) run.status = group.Wait();
    outcome.exitCode = ExitCodeOf(run.status);
    outcome.interrupted = run.interrupted && outcome.exitCode != 0;
    // What the child wrote before it ended; and whether anyone still holds the terminal.
    run.DrainMaster();
    if (pidfd >= 0) ::close(pidfd);
    run.Show(true);
    return run.alone;
}

}  // namespace

namespace platform::programs {

HostRunOutcome RunHostProgram(const drivemap::Resolution& r, const std::string& argumentText) {
    // Everything the child needs, made before the fork.
    std::vector<std::string> argvStrings{r.hostPath};
    for (auto& word : SplitOnBlanks(argumentText)) argvStrings.push_back(std::move(word));
    std::vector<std::string> envStrings = ChildEnvironment();
    std::vector<char*> argv = platform::Pointers(argvStrings), envp = platform::Pointers(envStrings);
    const std::string folder = platform::DriveTable().startFolder;

    int master = -1, slave = -1;
    if (!childTerminal.Open(master, slave)) {
        return {CodeForExecErrno(errno), 0};
    }
    ChildStart start{::getpid(),  slave,   master, folder.c_str(), r.hostPath.c_str(), argv.data(),
                     envp.data(), nullptr, {}};
    int pidfd = -1;
    const pid_t pid = Spawn(start, pidfd);
    const int forkError = errno;
    ::close(slave);
    if (pid < 0) {
        childTerminal.Release(false);
        return {CodeForExecErrno(forkError), 0};
    }

    const StartFailure failure = start.failure;
    if (failure.stage != StartFailure::None) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (pidfd >= 0) ::close(pidfd);
        childTerminal.Release(false);
        return {failure.stage == StartFailure::Folder ? dos_error::PathNotFound : CodeForExecErrno(failure.error), 0};
    }

    HostRunOutcome outcome;
    platform::ChildGroupGuard group(pid, platform::ChildGroupBy::OwnSession);
    childTerminal.Release(Supervise(pid, pidfd, master, group, outcome));
    return outcome;
}

int CodeForExecErrno(int error) {
    switch (error) {
        case ENOENT: return dos_error::FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos_error::PathNotFound;
        case ENOMEM: return dos_error::NotEnoughMemory;
        case E2BIG: return dos_error::InvalidEnvironment;
        case ENOEXEC:
        case ELIBBAD: return dos_error::InvalidFormat;
        default: return dos_error::AccessDenied;
    }
}

}  // namespace platform::programs
