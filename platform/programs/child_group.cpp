#include "platform/programs/child_group.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// The groups of the children that run: the program's, and a DOSBox session's that stays
// between programs. A slot holds a group's id, or 0.
constexpr int kSlots = 2;
volatile sig_atomic_t gGroups[kSlots] = {};

// The signals whose handling Zarnith changed; written by the main thread only.
volatile sig_atomic_t gChanged[NSIG] = {};

void Signal(int signo) {
    for (int i = 0; i < kSlots; ++i) {
        const pid_t group = static_cast<pid_t>(gGroups[i]);
        if (group > 0) ::kill(-group, signo);
    }
}

void Release(pid_t pid) {
    for (int i = 0; i < kSlots; ++i)
        if (gGroups[i] == static_cast<sig_atomic_t>(pid)) gGroups[i] = 0;
}

void KillAtExit() { Signal(SIGKILL); }

}  // namespace

bool PrepareChildProcess(pid_t parent, ChildGroupBy by) {
    if (by == ChildGroupBy::OwnGroup) ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request was made: then nothing asks for us.
    return ::getppid() == parent;
}

void SetSignalHandling(int signo, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    if (signo > 0 && signo < NSIG) gChanged[signo] = 1;
    ::sigaction(signo, &sa, nullptr);
}

void RestoreSignalDefaults() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int signo = 1; signo < NSIG; ++signo)
        if (gChanged[signo] || signo == SIGPIPE) ::sigaction(signo, &sa, nullptr);
}

void KillChildGroup() { Signal(SIGKILL); }
void StopChildGroup() { Signal(SIGSTOP); }
void ContinueChildGroup() { Signal(SIGCONT); }

ChildGroupGuard::ChildGroupGuard(pid_t pid, ChildGroupBy by) : pid_(pid) {
    // After a fork the parent sets the group too, so that it exists before either side
    // goes on.
    if (by == ChildGroupBy::OwnGroup) ::setpgid(pid, pid);
    static bool hooked = false;
    if (!hooked) {
        std::atexit(KillAtExit);
        hooked = true;
    }
    for (int i = 0; i < kSlots; ++i)
        if (gGroups[i] == 0) {
            gGroups[i] = static_cast<sig_atomic_t>(pid);
            break;
        }
}

ChildGroupGuard::~ChildGroupGuard() {
    // Still running: Zarnith is leaving the run (an exception on its way out), and the
    // group goes with it.
    if (running_) {
        Kill();
        (void)Wait();
    }
    Release(pid_);
}

bool ChildGroupGuard::Ended(int& status) {
    if (!running_) return true;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid == 0) return false;  // still running
    // Ended (or not ours to wait for any more): the rest of the group goes, then the child
    // is reaped, which frees its pid.
    ::kill(-pid_, SIGKILL);
    Release(pid_);  // before the pid is freed: no handler may signal it after
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    running_ = false;
    return true;
}

int ChildGroupGuard::Wait() {
    int status = 0;
    if (!running_) return status;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    Ended(status);
    return status;
}

bool ChildGroupGuard::Interrupt(std::uint64_t nowMs) {
    if (interrupted_ && nowMs - lastInterruptMs_ <= kSecondInterruptMs) {
        Kill();
        return true;
    }
    interrupted_ = true;
    lastInterruptMs_ = nowMs;
    return false;
}

void ChildGroupGuard::Kill() {
    if (running_) ::kill(-pid_, SIGKILL);
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace platform
