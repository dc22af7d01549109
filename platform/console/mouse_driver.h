// The mouse driver (software interrupt 33h, functions 0 to 4) on top of the host's mouse
// reports: a visibility counter, the pointer position in virtual pixels (8 per cell, the
// top-left pixel of the cell) and the button bits (1 left, 2 right, 4 middle).
//
// What a reading (function 3) sees:
// - The state at that moment. While the program polls (readings with nothing but other
//   polls between them), reports wait in a queue and each reading applies them up to and
//   including the next press, so a press and its release that arrive together between
//   two polls still count as one click. As soon as the program does anything that takes
//   time instead (a delay, a key wait, a child program: LeavePolling), what waits is
//   applied at once and later reports as they arrive: a click made and let go while
//   nothing polls is gone, as it is for a DOS program that polls too late.
// - Only cells of the 80x25 screen: a report outside moves nothing and presses nothing,
//   though a release there still lets its button go.
// - The pointer moves only when the mouse does (a motion report, or a report at another
//   cell than the terminal's last one): after SetPosition, a release where the last click
//   was leaves the pointer where it was put.
// - The keyboard stands in for the mouse while the program polls it: an arrow key moves the
//   pointer one cell and Space is a click of the left button. Such keys typed while nothing
//   polls stay in the keyboard buffer for whoever reads next; a reading takes them from
//   there when the queue is empty. Typed keys are never lost as clicks are: those still
//   queued when polling ends go back to the keyboard buffer.
// - Where the polling wait has named its fields (SetFields, until polling ends), Tab moves
//   the pointer to the next field and Shift-Tab to the one before, round the list (from a
//   cell that is in no field, to the first and to the last), and Enter clicks as Space does.
//   Elsewhere they are ordinary keys.
#pragma once
#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct MouseEvent {
    enum class Kind { Move, Press, Release };
    Kind kind = Kind::Move;
    int column = 1;  // 1-based terminal cell; may lie outside the 80x25 screen
    int row = 1;
    int button = 0;  // driver bit: 1 left, 2 right, 4 middle (Press/Release)
};

// A field the pointer can be moved to: cells from (left, top) to (right, bottom), 1-based;
// the pointer lands on (left, top).
struct PointerField {
    int left, top, right, bottom;
};

class MouseDriver {
public:
    // Host side: a report from the terminal.
    void Push(const MouseEvent& event);
    // Host side: one key (a DOS code, or 0 and a scan code); true when it was taken as a
    // pointer key because the program polls the mouse.
    bool TakePointerKey(std::string_view key);
    // The program does something that takes time (a delay, a key wait, a child program).
    void LeavePolling();
    // The fields of the wait about to poll, in their order; forgotten when polling ends.
    void SetFields(std::vector<PointerField> fields) { fields_ = std::move(fields); }

    // Driver functions.
    void Reset();  // 0: pointer hidden, buttons up, reporting off
    void Show();   // 1: counter up, never above 0
    void Hide();   // 2: counter down
    void GetState(std::int16_t& buttons, std::int16_t& x, std::int16_t& y);  // 3
    void SetPosition(std::int16_t x, std::int16_t y);                        // 4

    // For renderers and tests.
    bool PointerVisible() const { return counter_ == 0; }
    int Counter() const { return counter_; }
    int PointerColumn() const { return x_ / 8 + 1; }
    int PointerRow() const { return y_ / 8 + 1; }
    int Buttons() const { return buttons_ | standIn_; }

    // The keys that stand in for the mouse now: Up, Down, Left, Right and Space, and
    // Tab, Shift-Tab and Enter where the wait has fields.
    bool IsPointerKey(std::string_view key) const;

private:
    struct Entry {
        enum class Kind { Report, Step, Jump, StandInPress, StandInRelease } kind;
        MouseEvent report;          // Report
        int dx = 0, dy = 0;         // Step, in cells; Jump: dx 1 to the next field, -1 to the one before
        std::string_view key = {};  // Step, Jump, StandInPress: the key that stood in
    };
    void Queue(const Entry& entry);
    void Apply(const Entry& entry);
    // Applies queued entries up to and including the next press.
    void ApplyUpToPress();
    // Moves pointer keys typed ahead from the keyboard buffer into the queue, up to and
    // including a Space; true when it took any.
    bool TakeTypedAhead();

    // The field after (step 1) or before (step -1) the one under the pointer.
    void JumpToField(int step);

    std::deque<Entry> queue_;
    std::vector<PointerField> fields_;
    bool polling_ = false;
    int counter_ = -1;  // hidden until shown
    std::int16_t x_ = 0, y_ = 0;
    std::int16_t buttons_ = 0;                  // from the terminal's reports
    std::int16_t standIn_ = 0;                  // from Space
    int reportedColumn_ = 0, reportedRow_ = 0;  // the terminal's last cell; 0: none yet
    // What the last reading gave, to tell a poll that found nothing new.
    std::int16_t readButtons_ = 0, readX_ = -1, readY_ = -1;
};

MouseDriver& Mouse();

}  // namespace platform
