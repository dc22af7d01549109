// The mouse driver (software interrupt 33h, functions 0 to 4) on top of the host's mouse
// reports: a visibility counter, the pointer position in virtual pixels (8 per cell, the
// top-left pixel of the cell) and the button bits (1 left, 2 right, 4 middle).
#pragma once
#include <cstdint>
#include <deque>

namespace platform {

struct MouseEvent {
    enum class Kind { Move, Press, Release };
    Kind kind = Kind::Move;
    int column = 1;  // 1-based screen cell
    int row = 1;
    int button = 0;  // driver bit: 1 left, 2 right, 4 middle (Press/Release)
};

class MouseDriver {
public:
    // Host side: a report from the terminal.
    void Push(const MouseEvent& event) { queue_.push_back(event); }

    // Driver functions.
    void Reset();                      // 0: pointer hidden, buttons up, reporting off
    void Show();                       // 1: counter up, never above 0
    void Hide();                       // 2: counter down
    void GetState(std::int16_t& buttons, std::int16_t& x, std::int16_t& y);  // 3
    void SetPosition(std::int16_t x, std::int16_t y);                         // 4

    // For renderers and tests.
    bool PointerVisible() const { return counter_ == 0; }
    int Counter() const { return counter_; }
    int PointerColumn() const { return x_ / 8 + 1; }
    int PointerRow() const { return y_ / 8 + 1; }
    int Buttons() const { return buttons_; }
    std::size_t Pending() const { return queue_.size(); }

private:
    // Applies queued reports in order, stopping after a press so that every press is
    // seen by at least one reading.
    void ApplyQueued();

    std::deque<MouseEvent> queue_;
    int counter_ = -1;  // hidden until shown
    std::int16_t x_ = 0, y_ = 0;
    std::int16_t buttons_ = 0;
};

MouseDriver& Mouse();

}  // namespace platform
