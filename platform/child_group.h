// The process group of the child program that runs, so that no child outlives Zarnith.
//
// A child is started in a group of its own (its pid is the group's id) and, in the
// child, asks the kernel for SIGKILL when Zarnith dies. While it runs, every end of
// Zarnith that runs code ends the group: an exception unwinding through the run (the
// guard's destructor), exit (atexit) and the fatal-signal handlers (KillChildGroup,
// async-signal-safe). Descendants that leave the group are out of reach.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace platform {

// In the child, between fork and execve: its own group and death with its parent.
// Async-signal-safe; false when the parent is already gone (the child must not run).
bool PrepareChildProcess(pid_t parent);

// Ends the group of the child that runs, if any, with SIGKILL. Async-signal-safe.
void KillChildGroup();

// Ctrl-C while a child runs: the first is passed on (the caller does it); a second one
// within this many milliseconds ends the whole group.
constexpr std::uint64_t kSecondInterruptMs = 2000;

// Holds the running child's group for the ends above; its destructor ends the group
// unless Ended() said the child is gone (and reaps it).
class ChildGroupGuard {
public:
    explicit ChildGroupGuard(pid_t pid);
    ~ChildGroupGuard();
    ChildGroupGuard(const ChildGroupGuard&) = delete;
    ChildGroupGuard& operator=(const ChildGroupGuard&) = delete;

    // The child was reaped: the group is no longer ours to end (what is left of it, the
    // grandchildren, still gets SIGKILL so nothing of the run goes on).
    void Ended();
    // A Ctrl-C was typed at nowMs: true when it is the second within kSecondInterruptMs,
    // after which the group has been ended with SIGKILL.
    bool Interrupt(std::uint64_t nowMs);
    // Stops and continues the whole group (Ctrl-Z and fg).
    void Stop();
    void Continue();

private:
    pid_t pid_;
    bool running_ = true;
    bool interrupted_ = false;
    std::uint64_t lastInterruptMs_ = 0;
};

}  // namespace platform
