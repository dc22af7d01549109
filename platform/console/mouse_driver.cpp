#include "platform/console/mouse_driver.h"

#include <algorithm>
#include <string>

#include "platform/console/crt.h"
#include "platform/console/host.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen_buffer.h"

namespace platform {

namespace {

// These are the top-left pixels of the last cell, 632 and 192, so a clamped position still maps to
// column 80 and row 25.
constexpr int kMaxX = (kColumns - 1) * 8, kMaxY = (kRows - 1) * 8;
constexpr int kLeftButton = 1;
// Polls take reports far faster than a terminal sends them; a queue this long is a flood,
// whose oldest reports are applied without waiting for a reading.
constexpr std::size_t kMaxQueued = 256;

std::int16_t Clamp(int value, int max) { return static_cast<std::int16_t>(std::clamp(value, 0, max)); }

bool OnScreen(const MouseEvent& e) { return e.column >= 1 && e.column <= kColumns && e.row >= 1 && e.row <= kRows; }

constexpr std::string_view kSpace(" ", 1);
// The explicit lengths keep the leading 0, at which a view built from the bare literal would end.
constexpr std::string_view kUp("\0H", 2), kDown("\0P", 2), kLeftKey("\0K", 2), kRightKey("\0M", 2);
constexpr std::string_view kTab("\t", 1), kShiftTab("\0\x0f", 2), kEnter("\r", 1);

}  // namespace

bool MouseDriver::IsPointerKey(std::string_view key) const {
    if (key == kSpace || key == kUp || key == kDown || key == kLeftKey || key == kRightKey) return true;
    return !fields_.empty() && (key == kTab || key == kShiftTab || key == kEnter);
}

void MouseDriver::Reset() {
    queue_.clear();
    polling_ = false;
    counter_ = -1;
    buttons_ = standIn_ = 0;
    x_ = 320;  // the driver's reset centres the pointer
    y_ = 96;
    CurrentHost().SetMouseReporting(false);
}

void MouseDriver::Show() {
    // Hides nest: from -2 it takes two calls to reach 0, where the pointer is visible. Further
    // calls at 0 store nothing up against a later Hide.
    if (counter_ < 0) ++counter_;
}

void MouseDriver::Hide() { --counter_; }

void MouseDriver::Push(const MouseEvent& event) { Queue(Entry{Entry::Kind::Report, event}); }

bool MouseDriver::TakePointerKey(std::string_view key) {
    if (!polling_ || !IsPointerKey(key)) return false;
    if (key == kSpace || key == kEnter) {
        // The entry keeps only a view, so it is given a constant: TakeTypedAhead passes a local
        // string that is gone by the time LeavePolling reads the key.
        Queue(Entry{Entry::Kind::StandInPress, {}, 0, 0, key == kSpace ? kSpace : kEnter});
        Queue(Entry{Entry::Kind::StandInRelease, {}});
    } else if (key == kTab || key == kShiftTab) {
        Queue(Entry{Entry::Kind::Jump, {}, key == kTab ? 1 : -1, 0, key == kTab ? kTab : kShiftTab});
    } else {
        Entry step{Entry::Kind::Step, {}};
        step.dx = key == kLeftKey ? -1 : key == kRightKey ? 1 : 0;
        step.dy = key == kUp ? -1 : key == kDown ? 1 : 0;
        step.key = step.dx < 0 ? kLeftKey : step.dx > 0 ? kRightKey : step.dy < 0 ? kUp : kDown;
        Queue(step);
    }
    return true;
}

void MouseDriver::LeavePolling() {
    std::string unread;
    // A click still wholly queued goes back as one key: its press adds the key to unread, and its
    // release is then dropped.
    while (!queue_.empty()) {
        const Entry e = queue_.front();
        queue_.pop_front();
        if (e.kind == Entry::Kind::Report)
            Apply(e);
        else if (e.kind == Entry::Kind::StandInRelease && unread.empty())
            Apply(e);  // of the press already seen
        else if (e.kind != Entry::Kind::StandInRelease)
            unread += e.key;
    }
    Keyboard().PushFront(unread);
    polling_ = false;
    fields_.clear();
}

void MouseDriver::Queue(const Entry& entry) {
    if (!polling_) {
        Apply(entry);
        return;
    }
    queue_.push_back(entry);
    // The 257th entry makes the oldest take effect, so order is kept and the queue settles at 256.
    if (queue_.size() > kMaxQueued) {
        Apply(queue_.front());
        queue_.pop_front();
    }
}

void MouseDriver::Apply(const Entry& entry) {
    switch (entry.kind) {
        case Entry::Kind::Report: {
            const MouseEvent& e = entry.report;
            const bool onScreen = OnScreen(e);
            // A press or release at the last reported cell skips the move. The cell is remembered
            // even when it is off the screen, so a return from outside counts as movement. Column
            // 10 gives x = 72.
            if (e.kind == MouseEvent::Kind::Move || e.column != reportedColumn_ || e.row != reportedRow_) {
                reportedColumn_ = e.column;
                reportedRow_ = e.row;
                if (onScreen) {
                    x_ = Clamp((e.column - 1) * 8, kMaxX);
                    y_ = Clamp((e.row - 1) * 8, kMaxY);
                }
            }
            if (e.kind == MouseEvent::Kind::Press && onScreen)
                buttons_ = static_cast<std::int16_t>(buttons_ | e.button);
            if (e.kind == MouseEvent::Kind::Release) buttons_ = static_cast<std::int16_t>(buttons_ & ~e.button);
            break;
        }
        case Entry::Kind::Step:
            x_ = Clamp(x_ + 8 * entry.dx, kMaxX);
            y_ = Clamp(y_ + 8 * entry.dy, kMaxY);
            break;
        case Entry::Kind::Jump: JumpToField(entry.dx); break;
        case Entry::Kind::StandInPress: standIn_ = kLeftButton; break;
        case Entry::Kind::StandInRelease: standIn_ = 0; break;
    }
}

void MouseDriver::JumpToField(int step) {
    if (fields_.empty()) return;
    const int n = static_cast<int>(fields_.size());
    const int column = PointerColumn(), row = PointerRow();
    int to = step > 0 ? 0 : n - 1;
    for (int i = 0; i < n; ++i) {
        const PointerField& f = fields_[static_cast<std::size_t>(i)];
        if (column >= f.left && column <= f.right && row >= f.top && row <= f.bottom) {
            // Adding n keeps the remainder from going negative: with three fields, stepping back
            // from index 0 gives (0 - 1 + 3) % 3 = 2.
            to = (i + step + n) % n;
            break;
        }
    }
    x_ = Clamp((fields_[static_cast<std::size_t>(to)].left - 1) * 8, kMaxX);
    y_ = Clamp((fields_[static_cast<std::size_t>(to)].top - 1) * 8, kMaxY);
}

void MouseDriver::ApplyUpToPress() {
    while (!queue_.empty()) {
        const Entry e = queue_.front();
        queue_.pop_front();
        Apply(e);
        // Stopping here leaves the release queued, so this reading shows the button down and a
        // later one shows it up.
        if (e.kind == Entry::Kind::StandInPress) return;
        if (e.kind == Entry::Kind::Report && e.report.kind == MouseEvent::Kind::Press && OnScreen(e.report)) return;
    }
}

bool MouseDriver::TakeTypedAhead() {
    if (!queue_.empty()) return false;
    bool took = false;
    for (;;) {
        // polling_ must already be set, because TakeFirst removes the key before TakePointerKey
        // could refuse it. Other keys are passed over and stay in the buffer.
        const std::string key = Keyboard().TakeFirst([this](std::string_view k) { return IsPointerKey(k); });
        if (key.empty() || !TakePointerKey(key)) break;
        took = true;
        if (key == kSpace || key == kEnter) break;  // its release belongs to the next reading
    }
    return took;
}

void MouseDriver::GetState(std::int16_t& buttons, std::int16_t& x, std::int16_t& y) {
    CurrentHost().PumpInput();  // before polling resumes: what arrived meanwhile is the state now
    polling_ = true;
    // The order matters: TakeTypedAhead changes the queue and runs only when nothing waits there.
    // A first reading counts as news, since readX_ starts at -1 and x_ is never negative.
    const bool news = !queue_.empty() || TakeTypedAhead() || Buttons() != readButtons_ || x_ != readX_ || y_ != readY_;
    if (!news) IdleIfPollingAgain();
    ApplyUpToPress();
    // Found something, before or during the idle wait: the next poll must not idle.
    if (news || Buttons() != readButtons_ || x_ != readX_ || y_ != readY_ || !queue_.empty()) NoteActivity();
    buttons = readButtons_ = static_cast<std::int16_t>(Buttons());
    x = readX_ = x_;
    y = readY_ = y_;
}

void MouseDriver::SetPosition(std::int16_t x, std::int16_t y) {
    CurrentHost().PumpInput();
    // Waiting reports still press and release; their positions are history now.
    LeavePolling();
    // Set after LeavePolling, whose queued moves would otherwise overwrite it. The position need
    // not be a cell's corner: x = 100 stays 100 and reads as column 13, while 700 becomes 632.
    x_ = Clamp(x, kMaxX);
    y_ = Clamp(y, kMaxY);
}

}  // namespace platform
