// The process groups of the children that run (a program, and a DOSBox session kept
// between DOS programs), so that no child outlives Zarnith.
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

// How the child gets its group: setpgid, or setsid (a new session, which leads a new
// group too, and must come before PrepareChildProcess).
enum class ChildGroupBy { OwnGroup, OwnSession };

// In the child, between fork and execve: its own group and death with its parent.
// Async-signal-safe; false when the parent is already gone (the child must not run).
bool PrepareChildProcess(pid_t parent, ChildGroupBy by = ChildGroupBy::OwnGroup);

// Sets what Zarnith does on signo (a handler, SIG_IGN or SIG_DFL) and notes the signal,
// so that a started child puts back the default of exactly the signals Zarnith changed.
// Every handler of Zarnith's is set here.
void SetSignalHandling(int signo, void (*handler)(int), int flags);
// In the child before execve: each signal set above, and SIGPIPE, back at its default,
// so that no handler of Zarnith's runs in the child and nothing ignored is inherited.
// Async-signal-safe.
void RestoreSignalDefaults();

// Ends the groups of the children that run, if any, with SIGKILL. Async-signal-safe.
void KillChildGroup();
// Stops and continues it, so that it stops with Zarnith (Ctrl-Z) and goes on with it (fg).
// Async-signal-safe.
void StopChildGroup();
void ContinueChildGroup();

// A descriptor that becomes readable when the child ends, to wait on beside its output;
// -1 where the kernel has none (the caller then looks with Ended from time to time).
int OpenPidFd(pid_t pid);

// Ctrl-C while a child runs: the first is passed on (the caller does it); a second one
// within this many milliseconds ends the whole group.
constexpr std::uint64_t kSecondInterruptMs = 2000;

// Holds the running child's group for the ends above. The child is reaped here only:
// while it is unreaped its pid stays its group's, so signalling the group can never reach
// another program that took the number over.
class ChildGroupGuard {
public:
    // by: how the child makes its group. A child that made it before the parent goes on
    // (started as vfork does) needs no setpgid from the parent.
    explicit ChildGroupGuard(pid_t pid, ChildGroupBy by = ChildGroupBy::OwnGroup);
    // Ends the group and reaps the child, if that has not happened.
    ~ChildGroupGuard();
    ChildGroupGuard(const ChildGroupGuard&) = delete;
    ChildGroupGuard& operator=(const ChildGroupGuard&) = delete;

    // Whether the child has ended (without waiting). When it has, the rest of its group
    // (what it started and left behind) is ended with SIGKILL, the child is reaped and
    // status holds its wait status.
    bool Ended(int& status);
    // Waits for the child's end, then as Ended.
    int Wait();
    // A Ctrl-C was typed at nowMs: true when it is the second within kSecondInterruptMs,
    // after which the group has been ended with SIGKILL.
    bool Interrupt(std::uint64_t nowMs);
    // Ends the whole group now (Ctrl-C for DOSBox, the time limit).
    void Kill();

private:
    pid_t pid_;
    bool running_ = true;
    bool interrupted_ = false;
    std::uint64_t lastInterruptMs_ = 0;
};

}  // namespace platform
