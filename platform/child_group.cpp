#include "platform/child_group.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

volatile sig_atomic_t gGroup = 0;

void KillAtExit() { KillChildGroup(); }

}  // namespace

bool PrepareChildProcess(pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request was made: then nothing asks for us.
    return ::getppid() == parent;
}

void KillChildGroup() {
    const pid_t group = static_cast<pid_t>(gGroup);
    if (group > 0) ::kill(-group, SIGKILL);
}

ChildGroupGuard::ChildGroupGuard(pid_t pid) : pid_(pid) {
    // The parent sets the group too, so that it exists before either side goes on.
    ::setpgid(pid, pid);
    static bool hooked = false;
    if (!hooked) {
        std::atexit(KillAtExit);
        hooked = true;
    }
    gGroup = static_cast<sig_atomic_t>(pid);
}

ChildGroupGuard::~ChildGroupGuard() {
    gGroup = 0;
    // Whatever of the group is still there goes with the run.
    ::kill(-pid_, SIGKILL);
    if (running_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildGroupGuard::Ended() { running_ = false; }

bool ChildGroupGuard::Interrupt(std::uint64_t nowMs) {
    if (interrupted_ && nowMs - lastInterruptMs_ <= kSecondInterruptMs) {
        ::kill(-pid_, SIGKILL);
        return true;
    }
    interrupted_ = true;
    lastInterruptMs_ = nowMs;
    return false;
}

void ChildGroupGuard::Stop() { ::kill(-pid_, SIGSTOP); }
void ChildGroupGuard::Continue() { ::kill(-pid_, SIGCONT); }

}  // namespace platform
