/*
 * Runs a program as a child on a pseudo-terminal, passes what it writes to a libvterm screen, and
 * lets a test read that screen and send keys, mouse reports and signals. Drain is the centre: it
 * reads the master side, hands the bytes to Feed and collects the exit status through Reap;
 * queries and waits call it first, so no thread is needed. The transcript keeps the same bytes as
 * the emulator, and its length tells the waits whether something new came in. A second, separate
 * path runs a program on three pipes with no terminal.
 */
#include "pty_harness.h"

#include "platform/console/cp437.h"
#include "platform/console/dos_palette.h"
#include "screen_picture.h"
#include "test_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace e2e {

const char* const kZarnithBinary = ZARNITH_BINARY;

namespace {

// The programs run here keep their state (journals, locks) in a folder of this process's
// own, set before any test runs and removed when the process ends: never the user's.
struct PrivateStateHome {
    // Initialised before the constructor body runs, so the path exists when it goes into the
    // environment that later children inherit.
    std::filesystem::path folder = FreshTestFolder("e2e-state");
    PrivateStateHome() { setenv("XDG_STATE_HOME", folder.c_str(), 1); }
    ~PrivateStateHome() { RemoveTestFolder(folder); }
} privateStateHome;

}  // namespace

std::string StateHome() { return privateStateHome.folder.string(); }

namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour index (0-15) to the DOS colour number: BIOS order swaps red and blue.
int DosColour(const VTermColor& c, int fallback) {
    static const int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (VTERM_COLOR_IS_RGB(&c)) {
        for (int i = 0; i < 16; ++i) {
            const platform::Rgb& p = platform::kDosPalette[static_cast<std::size_t>(i)];
            if (c.rgb.red == p.r && c.rgb.green == p.g && c.rgb.blue == p.b) return i;
        }
        return fallback;
    }
    if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;
    int i = c.indexed.idx;
    if (i >= 16) return fallback;
    // The low three bits pick the hue and 8 marks the bright half: index 11 gives 11 & 7 = 3,
    // which maps to 6, plus 8 is 14.
    return kAnsiToDos[i & 7] + (i >= 8 ? 8 : 0);
}

// A write may take only part of the bytes, so the loop drops what was accepted and goes on with
// the rest.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the program is gone; its end shows in WaitForExit
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Clamped at zero because poll takes a negative timeout as "wait for ever".
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

struct PtyProgram::Vt {
    VTerm* term = nullptr;
    VTermScreen* screen = nullptr;
    // libvterm keeps a pointer to this table, so it has to live as long as the screen does.
    VTermScreenCallbacks callbacks{};
    // The line modes before the program ran, which ModesAsAtStart compares against.
    struct termios initial {};
};

// Sets up the emulator first, then the terminal, then the child. Failure to open the terminal or
// to fork throws; failure inside the child shows only as exit status 126 (setup) or 127 (exec).
PtyProgram::PtyProgram(Options options) : columns_(options.columns), rows_(options.rows) {
    vt_ = new Vt;
    vt_->term = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_->term, 1);
    vt_->screen = vterm_obtain_screen(vt_->term);
    vterm_screen_enable_altscreen(vt_->screen, 1);
    vt_->callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
        auto* self = static_cast<PtyProgram*>(user);
        switch (prop) {
            case VTERM_PROP_ALTSCREEN: self->altScreen_ = val->boolean; break;
            case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = val->boolean; break;
            case VTERM_PROP_MOUSE: self->mouseMode_ = val->number; break;
            case VTERM_PROP_CURSORSHAPE: self->cursorShape_ = val->number; break;
            case VTERM_PROP_TITLE: self->title_ = val->string ? val->string : ""; break;
            default: break;
        }
        return 1;
    };
    // Installed before the reset, so that properties the reset reports also reach the handler
    // above.
    vterm_screen_set_callbacks(vt_->screen, &vt_->callbacks, this);
    vterm_screen_reset(vt_->screen, 1);
    // Answers to the program's queries (cursor position reports and the like).
    vterm_output_set_callback(
        vt_->term,
        [](const char* s, size_t len, void* user) {
            auto* self = static_cast<PtyProgram*>(user);
            if (self->master_ >= 0) WriteAll(self->master_, std::string_view(s, len));
        },
        this);

    // Everything the child needs is prepared before the fork.
    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // These pointers go into argStrings' own storage, so that vector must not change from here
    // until execv.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(columns_);
    ws.ws_row = static_cast<unsigned short>(rows_);
    // The modes are read before the fork: once the child runs it may change them at any
    // moment, and "as at start" must mean before the program touched the terminal.
    int slave = -1;
    // The size is given at creation, so the program's first size query already gets the requested
    // one.
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    // Keeps the master out of programs started later; a copy held there would keep this terminal
    // open after our close.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &vt_->initial);
    pid_ = fork();
    if (pid_ < 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        close(slave);
        throw std::runtime_error(std::string("fork: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        close(master_);
        // Starts a new session with the slave as controlling terminal and as descriptors 0 to 2,
        // so that a typed Ctrl-Z can become a signal. Failures leave by _exit: a plain exit would
        // run privateStateHome's destructor and delete the folder the tests still use.
        if (login_tty(slave) != 0) _exit(126);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        // LC_ALL and LC_CTYPE take precedence over LANG, and COLUMNS and LINES could contradict
        // the terminal's real size.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        unsetenv("COLUMNS");
        unsetenv("LINES");
        // Applied after the defaults so a test can replace them; removals come last and win over
        // both.
        for (auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        for (auto& name : options.unset) unsetenv(name.c_str());
        // An ignored signal stays ignored across exec, and RunWithoutTerminal ignores SIGPIPE in
        // this process.
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While this process held the slave, reading the master could not report that the other side
    // had gone.
    close(slave);
}

char PtyProgram::ProcessState() const {
    if (exited_ || pid_ <= 0) return 0;
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char buf[512] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // pid (name) state ...: the state follows the last ')'.
    std::string stat(buf, n);
    // The name may itself hold spaces or parentheses: in "42 (a) b) S 1" only the last ')' leads
    // to the state, two characters on.
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

bool PtyProgram::Stopped() const {
    const char state = ProcessState();
    return state == 'T' || state == 't';
}

bool PtyProgram::ModesAsAtStart() {
    Drain(0);
    struct termios now {};
    if (master_ < 0 || tcgetattr(master_, &now) != 0) return false;
    const struct termios& was = vt_->initial;
    // Of the control characters only VMIN and VTIME are compared, since they govern how raw reads
    // return.
    return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_lflag == was.c_lflag &&
           now.c_cflag == was.c_cflag && now.c_cc[VMIN] == was.c_cc[VMIN] && now.c_cc[VTIME] == was.c_cc[VTIME];
}

PtyProgram::~PtyProgram() {
    // Has to come before vterm_free, while the screen can still be read.
    LeavePictureIfFailing(*this);
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_->term);
    delete vt_;
}

void PtyProgram::Feed(const char* bytes, std::size_t n) {
    transcript_.append(bytes, n);
    vterm_input_write(vt_->term, bytes, n);
}

void PtyProgram::Reap(bool block) {
    // Once collected, the pid may be given to another process, so it must not be waited for again.
    if (exited_ || pid_ <= 0) return;
    int status = 0;
    struct rusage usage {};
    pid_t r;
    do {
        r = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return;
    exited_ = true;
    // A signal's end is told apart by the offset: SIGKILL, number 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Only the first poll waits up to waitMs; after any data the timeout drops to zero, so the rest of
// what has arrived is taken without waiting.
void PtyProgram::Drain(int waitMs) {
    if (master_ < 0) return;
    char buf[8192];
    struct pollfd p {
        master_, POLLIN, 0
    };
    int timeout = waitMs;
    for (;;) {
        int r = poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // EIO: every holder of the terminal's other side has gone
            Reap(true);
            break;
        }
        Feed(buf, static_cast<std::size_t>(n));
        timeout = 0;
    }
    // Also notices an exit while some other process still holds the terminal open, when read
    // reports no end.
    Reap(false);
}

void PtyProgram::SendKeys(std::string_view bytes) { WriteAll(master_, bytes); }

void PtyProgram::SendMouse(int code, int column, int row, bool release) {
    // SGR form, where the final letter tells press from release: a left press at column 54, row 23
    // is ESC [ < 0 ; 54 ; 23 M.
    WriteAll(master_, "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" + std::to_string(row) +
                          (release ? "m" : "M"));
}

void PtyProgram::MousePress(int column, int row, Button button) {
    SendMouse(static_cast<int>(button), column, row, false);
}
void PtyProgram::MouseRelease(int column, int row, Button button) {
    SendMouse(static_cast<int>(button), column, row, true);
}
// In xterm's coding 32 marks motion and 3 means no button is held.
void PtyProgram::MouseMove(int column, int row) { SendMouse(32 + 3, column, row, false); }
void PtyProgram::Click(int column, int row, Button button) {
    MouseMove(column, row);  // as a terminal reporting any motion does on the way there
    MousePress(column, row, button);
    MouseRelease(column, row, button);
}

void PtyProgram::Signal(int signo) {
    if (!exited_) kill(pid_, signo);
}

void PtyProgram::Resize(int columns, int rows) {
    // Output already sent was drawn for the old size, so it is fed in before the emulator changes;
    // the emulator changes before the ioctl, so the redraw meets the new size.
    Drain(0);
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_->term, rows, columns);
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the program
}

ScreenCell PtyProgram::CellAt(int column, int row) {
    Drain(0);
    ScreenCell out;
    VTermScreenCell cell{};
    VTermPos pos{row - 1, column - 1};
    // Positions outside the screen read as a blank in the default colours instead of failing.
    if (row < 1 || row > rows_ || column < 1 || column > columns_ || !vterm_screen_get_cell(vt_->screen, pos, &cell)) {
        out.glyph = " ";
        return out;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        cp437::AppendUtf8(out.glyph, static_cast<char32_t>(cell.chars[i]));
    if (out.glyph.empty()) out.glyph = " ";
    out.fg = DosColour(cell.fg, 7);
    out.bg = DosColour(cell.bg, 0);
    out.bold = cell.attrs.bold;
    out.reverse = cell.attrs.reverse;
    return out;
}

std::string PtyProgram::RowText(int row, int fromColumn, int toColumn) {
    Drain(0);
    if (toColumn <= 0 || toColumn > columns_) toColumn = columns_;
    std::string text;
    // Each cell drains again, so a row may mix two frames; WaitFor repeats its check when bytes
    // came in meanwhile.
    for (int c = fromColumn; c <= toColumn; ++c) text += CellAt(c, row).glyph;
    return text;
}

std::string PtyProgram::ScreenText() {
    std::string text;
    for (int r = 1; r <= rows_; ++r) text += RowText(r) + "\n";
    return text;
}

std::pair<int, int> PtyProgram::Cursor() {
    Drain(0);
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_->term), &pos);
    return {pos.col + 1, pos.row + 1};
}

// The condition is tried before the deadline is looked at, so even a zero timeout checks it once.
bool PtyProgram::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        Drain(0);
        std::size_t seen = transcript_.size();
        if (condition()) return true;
        // Output taken while the condition was read is checked again before any wait.
        if (transcript_.size() != seen) continue;
        if (Clock::now() >= deadline) return false;
        if (exited_) {
            // Nothing more will arrive once the program has gone and its output is read.
            Drain(0);
            return condition();
        }
        // Capped at 100 ms because a condition may depend on a file or a process state, which no
        // terminal output announces.
        Drain(std::min(RemainingMs(deadline), 100));
    }
}

bool PtyProgram::WaitForText(int column, int row, std::string_view text, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
            std::string shown = RowText(row, column);
            // A byte-wise prefix match: text longer than the rest of the row does not match.
            return shown.compare(0, text.size(), text) == 0;
        },
        timeout);
}

bool PtyProgram::WaitForTextAnywhere(std::string_view text, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, timeout);
}

bool PtyProgram::WaitForQuiet(std::chrono::milliseconds quietFor, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    auto lastChange = Clock::now();
    std::size_t seen = BytesReceived();
    while (Clock::now() < deadline) {
        if (exited_) return true;
        auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastChange);
        // Silence alone is not enough on a loaded machine: a program held off the CPU
        // mid-frame is silent too, but runnable (R) rather than asleep waiting.
        if (quiet >= quietFor) {
            const char state = ProcessState();
            if (state != 'R' && state != 'D') return true;
        }
        // With quietFor 200 and 150 ms of silence this waits 50 ms; once the silence is long
        // enough but the program is still busy, it looks again every 5 ms.
        const int untilQuiet = static_cast<int>((quietFor - quiet).count());
        Drain(std::max(1, std::min(untilQuiet > 0 ? untilQuiet : 5, RemainingMs(deadline))));
        if (transcript_.size() != seen) {
            seen = transcript_.size();
            lastChange = Clock::now();
        }
    }
    return false;
}

std::optional<int> PtyProgram::WaitForExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!exited_) {
        if (Clock::now() >= deadline) return std::nullopt;
        // Reading goes on while waiting, or a program with much output could block on a full
        // terminal buffer and not reach its end.
        Drain(std::min(RemainingMs(deadline), 50));
    }
    // Takes output that came between the last read and the exit, so the screen and transcript are
    // final.
    Drain(0);
    return status_;
}

PlainRun RunWithoutTerminal(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                            std::chrono::milliseconds timeout) {
    PlainRun run;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();  // no controlling terminal to fall back on
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The duplicates on 0 to 2 remain. Keeping in[1] open here would stop the program from
        // seeing the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The child's ends are closed here so that the reads below reach end of file when the program
    // finishes.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program that ends without reading its input then makes the write fail instead of killing
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    WriteAll(in[1], input);
    close(in[1]);

    auto deadline = Clock::now() + timeout;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        int r = poll(fds, 2, RemainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN, and it still needs a read to find the end of
            // file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0) close(p.fd);
    // A pipe still open means the timeout passed or poll failed; the kill keeps the wait below
    // from blocking, and the status then normally reads 137.
    if (open > 0) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace e2e
