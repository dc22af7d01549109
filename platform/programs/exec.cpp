// Exec: a DOS program runs in DOSBox (dosbox_run.h), a host program in a pseudo-terminal
// (host_run.h).
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/console/host.h"
#include "platform/console/mouse_driver.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/folder_cache.h"
#include "platform/programs/internal/dosbox_run.h"
#include "platform/programs/internal/host_run.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/exit_chain.h"

namespace {

constexpr std::size_t kMaxPath = 79;
constexpr std::size_t kMaxArgs = 126;

std::uint16_t lastExitCode = 0;
ExecEnding lastEnding = ExecEnding::OnItsOwn;

// The DOS error of a program that cannot be started, seen before any process is made;
// 0 when it may be tried. A DOS program needs no execute permission, as under DOS.
int CheckProgram(const drivemap::Resolution& r, bool dosProgram) {
    if (r.failure != drivemap::Failure::None) return platform::dos::CodeForFailure(r.failure);
    if (!r.exists) return dos_error::FileNotFound;
    if (r.directory) return dos_error::AccessDenied;
    struct stat st {};
    if (::stat(r.hostPath.c_str(), &st) != 0) return platform::programs::CodeForExecErrno(errno);
    if (!S_ISREG(st.st_mode)) return dos_error::AccessDenied;
    if (!dosProgram && (st.st_mode & 0111) == 0) return dos_error::AccessDenied;
    return 0;
}

}  // namespace

void Exec(std::string_view path, std::string_view args, PathOrigin origin) {
    const std::string program(origin == PathOrigin::NamedByUser ? path : path.substr(0, kMaxPath));
    const std::string argumentText(args.substr(0, kMaxArgs));
    const platform::FolderListingsDropped dropped;  // the program may change any folder
    lastExitCode = 0;
    lastEnding = ExecEnding::OnItsOwn;
    platform::Host& host = platform::CurrentHost();
    struct Restore {
        platform::Host& host;
        ~Restore() {
            host.SetChildRunning(false);
            host.SetMouseReporting(true);
        }
    } restore{host};
    // What the screen says before the program (the compressor's announcement) is shown
    // now, not once the program first writes; mouse reports stop with it (a program's
    // input is its own).
    host.SetMouseReporting(false);
    host.Present();

    const auto r = platform::dos::Resolve(program, origin);
    const bool dosProgram =
        r.failure == drivemap::Failure::None && r.exists && !r.directory && platform::dosbox::IsDosProgram(r.hostPath);
    if (int code = CheckProgram(r, dosProgram); code != 0) {
        DosError = code;
        return;
    }

    platform::Mouse().LeavePolling();
    host.SetChildRunning(true);
    if (dosProgram) {
        const auto outcome = platform::dosbox::Run(r.hostPath, argumentText);
        DosError = outcome.dosError;
        lastExitCode = outcome.exitCode;
        if (outcome.interrupted) lastEnding = ExecEnding::Interrupted;
        if (outcome.timedOut) lastEnding = ExecEnding::TimedOut;
    } else {
        const auto outcome = platform::programs::RunHostProgram(r, argumentText);
        DosError = outcome.dosError;
        lastExitCode = outcome.exitCode;
        if (outcome.interrupted) lastEnding = ExecEnding::Interrupted;
    }
    host.Present();
    // A signal that ends Zarnith ended the program; Zarnith's own ending starts here.
    platform::CheckEndingSignal();
}

std::uint16_t DosExitCode() { return lastExitCode; }

ExecEnding LastExecEnding() { return lastEnding; }

void SwapVectors() {}

ProgramBatch::ProgramBatch() { platform::dosbox::BeginBatch(); }
ProgramBatch::~ProgramBatch() { platform::dosbox::EndBatch(); }
