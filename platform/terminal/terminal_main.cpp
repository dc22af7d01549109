/*
 * Runs a program body on the terminal at descriptors 0 and 1 and turns its outcome into an exit
 * status. The host takes the screen, serves as the console during DOS set-up and the body, and is
 * then restored. Exceptions are caught on the way and their text is kept until the screen has been
 * given back.
 */
#include "platform/terminal/terminal_main.h"

#include <signal.h>

#include <csignal>
#include <exception>
#include <string>

#include "platform/console/host.h"
#include "platform/dos/dos_setup.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/plain_output.h"
#include "platform/terminal/internal/terminal_host.h"

int RunOnTerminal(void (*body)()) {
    platform::terminal::TerminalHost host(0, 1);
    std::string reason;
    if (!host.TakeOver(reason)) {
        platform::WriteError("zarnith: " + reason);
        return 1;
    }
    platform::SetHost(&host);

    int status = 0;
    std::string failure;
    try {
        platform::InitDosFromEnvironment();
        status = RunProgram(body);
    } catch (const ProgramEnd& end) {
        status = end.code;  // a Halt during start-up, before the exit chain took over
    } catch (const std::exception& e) {
        failure = e.what();
        status = 70;
    } catch (...) {
        failure = "the program ended by an unknown failure";
        status = 70;
    }
    // Must come before the messages below: leaving the alternate screen would take their text away
    // with it. The host object itself lives on, as its notes are still read.
    host.Restore();
    platform::SetHost(nullptr);

    if (!failure.empty()) platform::WriteError("zarnith: " + failure);
    const std::string& report = platform::ReportAfterRestore();
    if (!report.empty()) {
        // The error box's line; after the terminal went away, also why.
        const std::string why = host.ConsoleFailureNote();
        platform::WriteError("zarnith: " + report + (why.empty() ? "" : " (" + why + ")"));
    }
    const std::string summary = platform::SummaryAfterRestore();
    if (!summary.empty()) platform::WriteError(summary);
    const std::string& start = platform::NoteAfterRestore();
    if (!start.empty()) platform::WriteError(start);
    const std::string note = host.LocaleNote();
    if (!note.empty()) platform::WriteError("zarnith: " + note);
    // Ended by SIGTERM, SIGHUP or SIGQUIT: by that signal still, now that all is in order.
    if (const int signo = platform::EndingSignal(); signo != 0) {
        // Default handling and an unblocked signal let raise end the process here, so the parent
        // sees a death by signal instead of an exit status.
        std::signal(signo, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signo);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(signo);
    }
    return status;
}
