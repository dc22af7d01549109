#include "platform/terminal/terminal_main.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "platform/dos/dos_setup.h"
#include "platform/runtime/exit_chain.h"
#include "platform/console/host.h"
#include "platform/terminal/internal/terminal_host.h"

namespace {

constexpr char kUsage[] =
    "Usage: zarnith [--dry-run [DRIVE] | --recover]\n"
    "Zarnith runs the LZEXE compressor over every DOS program on a drive, from a\n"
    "full-screen options screen. It takes no other arguments: the options are chosen on the\n"
    "screen and the compressor is named in zarsetup.cnf in the current folder.\n"
    "\n"
    "zarsetup.cnf, read from the folder zarnith is started in, holds three lines: the\n"
    "compressor's path (LZEXE.EXE by its DOS path, or zarpack, the packer that comes\n"
    "with Zarnith), the delay (YES, NO  or ASK) and the mode (slow or quick).\n"
    "DOS drives are host folders named by ZARNITH_DRIVE_A ... ZARNITH_DRIVE_Z;\n"
    "without ZARNITH_DRIVE_C, drive C is the current folder.\n"
    "\n"
    "Without a mouse: where the options screen waits for a click (the screen, the\n"
    "drop-down lists, the about box), the arrow keys move the pointer one cell and\n"
    "Space clicks the left button; ESC is the right button. On the screen and in an\n"
    "open list Tab moves the pointer to the next field (banner, drive, delay, mode,\n"
    "each mark, START WORKING; the next entry of the list) and Shift-Tab to the one\n"
    "before, and Enter clicks as Space does. Elsewhere they are keys.\n"
    "ESCDELAY (milliseconds, 100 when unset) tells ESC from a key sequence; a key\n"
    "typed sooner after ESC is Alt with that key.\n"
    "\n"
    "  --dry-run [DRIVE]  list what a batch on DRIVE (default C) would pack and\n"
    "                     skip, and what recovery would do, changing nothing, and end\n"
    "  --recover          finish or undo the batches a crash left unfinished, and end\n"
    "  --help             show this text and end\n"
    "  --version          show the version and end\n";

void PrintLine(std::FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

int RunOnTerminal(int argc, char** argv, void (*body)()) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            PrintLine(stdout, "\nHere zarsetup.cnf is read from " + platform::WorkingFolder() + "; zarpack is " +
                                  [] {
                                      const std::string zarpack = platform::BundledZarpack();
                                      return zarpack.empty() ? std::string("installed beside zarnith") : zarpack;
                                  }() + ".");
            return 0;
        }
        if (arg == "--version") {
            std::fputs("zarnith " ZARNITH_VERSION "\n", stdout);
            return 0;
        }
        // main takes --dry-run with at most one drive; here it came with more.
        if (arg == "--dry-run") {
            PrintLine(stderr, "zarnith: --dry-run takes at most one drive letter and nothing after it (see --help)");
            return 2;
        }
        PrintLine(stderr, "zarnith: unknown argument '" + std::string(arg) + "' (zarnith takes none; see --help)");
        return 2;
    }

    platform::terminal::TerminalHost host(0, 1);
    std::string reason;
    if (!host.TakeOver(reason)) {
        PrintLine(stderr, "zarnith: " + reason);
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
    host.Restore();
    platform::SetHost(nullptr);

    if (!failure.empty()) PrintLine(stderr, "zarnith: " + failure);
    const std::string& report = platform::ReportAfterRestore();
    if (!report.empty()) {
        // The error box's line; after the terminal went away, also why.
        const std::string why = host.ConsoleFailureNote();
        PrintLine(stderr, "zarnith: " + report + (why.empty() ? "" : " (" + why + ")"));
    }
    const std::string summary = platform::SummaryAfterRestore();
    if (!summary.empty()) PrintLine(stderr, summary);
    const std::string& start = platform::NoteAfterRestore();
    if (!start.empty()) PrintLine(stderr, start);
    const std::string note = host.LocaleNote();
    if (!note.empty()) PrintLine(stderr, "zarnith: " + note);
    // Ended by SIGTERM, SIGHUP or SIGQUIT: by that signal still, now that all is in order.
    if (const int signo = platform::EndingSignal(); signo != 0) {
        std::signal(signo, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signo);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(signo);
    }
    return status;
}
