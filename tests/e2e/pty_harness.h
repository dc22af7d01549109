// End-to-end harness: runs a program in a pseudo-terminal and reads its screen back as a
// user would see it.
//
//   e2e::PtyProgram app({.cwd = dir});               // the zarnith binary, 80x25
//   ASSERT_TRUE(app.WaitForTextAnywhere("Config file is missing"));
//   app.SendKeys(e2e::keys::Down);                   // raw bytes as a terminal sends them
//   app.Click(48, 22);                               // SGR move, press, release: left button
//   EXPECT_EQ(app.CellAt(48, 22).bg, 1);             // DOS colour numbers 0-15
//   auto status = app.WaitForExit();                 // exit status, or 128 + signal
//   EXPECT_TRUE(app.TerminalRestored());
//
// The screen is emulated by libvterm (xterm-256color, C.UTF-8). Every query first takes the
// output that has arrived; the Wait* helpers block on the pty (never spin) until their
// condition holds or the timeout passes, and return whether it held. Timeouts are generous
// by default: a passing test never waits them out. A frame may come in over several
// reads: what a wait has seen is there, later parts of the frame may still be on their
// way (wait for the last thing drawn, or WaitForQuiet, before checking the rest).
//
// Tests go in tests/e2e/<topic>_e2e_test.cpp; they are all built into zarnith_e2e.
// kZarnithBinary is the built zarnith program.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

extern const char* const kZarnithBinary;

// XDG_STATE_HOME of every program run from this process (a private folder, removed at its
// end), unless a test's Options set another.
std::string StateHome();

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kDefaultTimeout = 10s;

// One screen cell: its glyph as UTF-8 (" " for an empty cell) and its colours as DOS
// colour numbers (0 black, 1 blue, 4 red, 14 yellow ...; a direct colour reads as the DOS
// colour of that VGA value; the default foreground reads as 7, the default background as 0).
struct ScreenCell {
    std::string glyph;
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool reverse = false;
};

// Bytes a terminal (xterm) sends for the keys.
namespace keys {
inline constexpr std::string_view Enter = "\r", Esc = "\x1b", Tab = "\t", Backspace = "\x7f", CtrlC = "\x03",
                                  Up = "\x1b[A", Down = "\x1b[B", Right = "\x1b[C", Left = "\x1b[D", Home = "\x1b[H",
                                  End = "\x1b[F", PgUp = "\x1b[5~", PgDn = "\x1b[6~", Ins = "\x1b[2~", Del = "\x1b[3~",
                                  F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS", F5 = "\x1b[15~",
                                  F10 = "\x1b[21~";
}  // namespace keys

// Mouse buttons as the terminal numbers them in its reports.
enum class Button { Left = 0, Middle = 1, Right = 2 };

struct Options {
    std::string program = kZarnithBinary;
    std::vector<std::string> args;                         // after the program name
    std::string cwd;                                       // empty: the test's own working directory
    std::vector<std::pair<std::string, std::string>> env;  // set after TERM and LANG
    std::vector<std::string> unset;                        // variables taken out after that (TERM too)
    int columns = 80;
    int rows = 25;
};

class PtyProgram {
public:
    explicit PtyProgram(Options options = {});
    ~PtyProgram();  // kills the program if it still runs
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    int pid() const { return pid_; }

    // Input.
    void SendKeys(std::string_view bytes);
    void MousePress(int column, int row, Button button = Button::Left);
    void MouseRelease(int column, int row, Button button = Button::Left);
    void MouseMove(int column, int row);
    void Click(int column, int row, Button button = Button::Left);  // move there, press, release
    void Signal(int signo);
    void Resize(int columns, int rows);  // the program gets SIGWINCH

    // The screen, 1-based like GotoXY.
    ScreenCell CellAt(int column, int row);
    std::string RowText(int row, int fromColumn = 1, int toColumn = 0);  // 0: last column
    std::string ScreenText();                                            // every row, each ended by '\n'
    std::pair<int, int> Cursor();                                        // column, row

    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool WaitForText(int column, int row, std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool WaitForTextAnywhere(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits until no output has arrived for quietFor and the program is asleep (it sits
    // waiting, rather than being held off a loaded machine's CPU mid-frame).
    bool WaitForQuiet(std::chrono::milliseconds quietFor = 200ms, std::chrono::milliseconds timeout = kDefaultTimeout);

    // The exit status (128 + signal number when a signal ended it); nullopt on timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
    bool Exited() const { return exited_; }
    // CPU time the program used, known once it has exited.
    double CpuSeconds() const { return cpuSeconds_; }

    // The terminal as the program leaves it: alternate screen left, mouse reporting off,
    // cursor shown, and the line modes (echo, canonical input, signals...) as they were
    // when the program started.
    bool AltScreen() const { return altScreen_; }
    bool MouseReporting() const { return mouseMode_ != 0; }
    bool CursorVisible() const { return cursorVisible_; }
    // The cursor's shape as the program set it: 1 block (the default), 2 underline, 3 bar.
    int CursorShape() const { return cursorShape_; }
    // The window title the program set last.
    const std::string& Title() {
        Drain(0);
        return title_;
    }
    // Whether the program is stopped (Ctrl-Z, SIGTSTP).
    bool Stopped() const;
    // The program's scheduler state as /proc shows it ('R' running, 'S' asleep, 'T'
    // stopped ...); 0 once it has gone.
    char ProcessState() const;
    bool ModesAsAtStart();
    bool TerminalRestored() { return !altScreen_ && mouseMode_ == 0 && cursorVisible_ && ModesAsAtStart(); }

    // Every byte the program has written to the terminal so far.
    const std::string& Transcript() {
        Drain(0);
        return transcript_;
    }
    std::size_t BytesReceived() {
        Drain(0);
        return transcript_.size();
    }

    // Takes what has arrived, waiting at most waitMs for the first byte. For custom loops.
    void Drain(int waitMs);

private:
    void Feed(const char* bytes, std::size_t n);
    void Reap(bool block);
    void SendMouse(int code, int column, int row, bool release);

    struct Vt;
    Vt* vt_ = nullptr;
    int master_ = -1;
    int pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    double cpuSeconds_ = 0;
    bool altScreen_ = false;
    int mouseMode_ = 0;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;
    std::string title_;
    int columns_, rows_;
    std::string transcript_;
};

// Runs a program without a terminal (standard input, output and error are pipes);
// for what happens before a terminal is taken over.
struct PlainRun {
    int status = -1;
    std::string out;
    std::string err;
};
PlainRun RunWithoutTerminal(const std::string& program, const std::vector<std::string>& args,
                            std::string_view input = {}, std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace e2e
