/*
 * Turns queued terminal mouse reports into the state a DOS mouse driver would return. GetState
 * pumps the host's input, applies reports up to the next press and hands out position and buttons;
 * what remains queued waits for later calls. SetPosition pumps too, so that motion already
 * reported cannot undo the move.
 */
#include "platform/mouse_driver.h"

#include <algorithm>

#include "platform/crt.h"
#include "platform/host.h"

namespace platform {

namespace {
std::int16_t ClampPixel(int value, int max) { return static_cast<std::int16_t>(std::clamp(value, 0, max)); }
}  // namespace

void MouseDriver::Reset() {
    queue_.clear();
    counter_ = -1;
    buttons_ = 0;
    x_ = 320;  // the driver's reset centres the pointer
    y_ = 96;
    CurrentHost().SetMouseReporting(false);
}

void MouseDriver::Show() {
    // Calls to Hide nest: after two from 0 the counter is -2, and two calls to Show are needed.
    if (counter_ < 0) ++counter_;
}

void MouseDriver::Hide() { --counter_; }

void MouseDriver::ApplyQueued() {
    while (!queue_.empty()) {
        MouseEvent e = queue_.front();
        queue_.pop_front();
        // Column 80 gives (80 - 1) * 8 = 632, the largest x.
        x_ = ClampPixel((e.column - 1) * 8, 632);
        y_ = ClampPixel((e.row - 1) * 8, 192);
        if (e.kind == MouseEvent::Kind::Press) {
            buttons_ = static_cast<std::int16_t>(buttons_ | e.button);
            return;
        }
        if (e.kind == MouseEvent::Kind::Release) buttons_ = static_cast<std::int16_t>(buttons_ & ~e.button);
    }
}

void MouseDriver::GetState(std::int16_t& buttons, std::int16_t& x, std::int16_t& y) {
    Host& host = CurrentHost();
    host.PumpInput();
    // Looked at before ApplyQueued, which may empty the queue.
    if (queue_.empty()) {
        IdleIfPollingAgain();
    } else {
        NoteActivity();
    }
    ApplyQueued();
    buttons = buttons_;
    x = x_;
    y = y_;
}

void MouseDriver::SetPosition(std::int16_t x, std::int16_t y) {
    CurrentHost().PumpInput();
    // Motion reported before the move is history now; button reports still count.
    std::erase_if(queue_, [](const MouseEvent& e) { return e.kind == MouseEvent::Kind::Move; });
    x_ = ClampPixel(x, 632);
    y_ = ClampPixel(y, 192);
}

}  // namespace platform
