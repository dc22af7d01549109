/*
 * Plays a script of input against a virtual clock, so a program that waits or pauses runs without
 * real time passing. Events sit in a multimap keyed by due time; the input calls, the waits and
 * the delays all go through one delivery loop that moves what is due into the keyboard, the mouse,
 * a pipe or the terminal decoder. The clock moves only when a wait, a delay or settling pushes it
 * on, straight to the next due time or deadline.
 */
#include "tests/support/virtual_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/console/cp437.h"
#include "platform/console/crt.h"
#include "platform/console/keyboard.h"

namespace platform {

VirtualHost::VirtualHost() {
    ResetConsole();
    SetHost(this);
    // Non-blocking, because this object holds the write end open itself: a read of the drained
    // pipe must fail at once, not wait for an end of file. If the pipe cannot be made, both ends
    // are -1 and the users below skip it.
    if (::pipe2(childInput_, O_CLOEXEC | O_NONBLOCK) != 0) childInput_[0] = childInput_[1] = -1;
}

VirtualHost::~VirtualHost() {
    SetHost(nullptr);
    for (int fd : childInput_)
        if (fd >= 0) ::close(fd);
}

void VirtualHost::KeysAt(std::uint64_t atMs, std::string_view dosCodes) {
    script_.emplace(atMs, Event{Event::Kind::Keys, std::string(dosCodes), {}});
}

void VirtualHost::BreakAt(std::uint64_t atMs) { script_.emplace(atMs, Event{Event::Kind::Break, {}, {}}); }

void VirtualHost::MouseAt(std::uint64_t atMs, MouseEvent event) {
    script_.emplace(atMs, Event{Event::Kind::Mouse, {}, event});
}

void VirtualHost::ClickAt(std::uint64_t atMs, int column, int row, int button) {
    // Events with equal times keep their insertion order in the multimap, so the move arrives
    // before the press.
    MouseAt(atMs, MouseEvent{MouseEvent::Kind::Move, column, row, 0});
    MouseAt(atMs, MouseEvent{MouseEvent::Kind::Press, column, row, button});
    MouseAt(atMs + 1, MouseEvent{MouseEvent::Kind::Release, column, row, button});
}

void VirtualHost::ChildInputAt(std::uint64_t atMs, std::string_view bytes) {
    script_.emplace(atMs, Event{Event::Kind::ChildInput, std::string(bytes), {}});
}

void VirtualHost::TerminalBytesAt(std::uint64_t atMs, std::string_view bytes) {
    script_.emplace(atMs, Event{Event::Kind::TerminalBytes, std::string(bytes), {}});
}

int VirtualHost::ExpireBy(std::uint64_t t) {
    // With the delay at 100, an ESC fed at 200 still waits at 299 and stands for itself at 300.
    if (!decoder_.Pending() || lastTerminalByteMs_ + escapeDelayMs > t) return 0;
    std::vector<terminal::InputEvent> events;
    decoder_.Expire(events);
    for (const terminal::InputEvent& e : events) DeliverKeys(e.codes);
    return static_cast<int>(events.size());
}

std::uint64_t VirtualHost::NextDue() const {
    std::uint64_t next = script_.empty() ? UINT64_MAX : script_.begin()->first;
    if (decoder_.Pending()) next = std::min(next, lastTerminalByteMs_ + escapeDelayMs);
    return next;
}

int VirtualHost::Deliver(std::uint64_t upTo) {
    int delivered = 0;
    while (!script_.empty() && script_.begin()->first <= upTo) {
        const std::uint64_t at = script_.begin()->first;
        Event e = script_.begin()->second;
        script_.erase(script_.begin());
        // Before the event itself, so a sequence that ran out earlier keeps its place in the
        // order, and bytes arriving exactly at its limit no longer join it.
        delivered += ExpireBy(at);
        switch (e.kind) {
            case Event::Kind::Keys: DeliverKeys(e.bytes); break;
            case Event::Kind::Break: Keyboard().breakPending = true; break;
            case Event::Kind::Mouse: Mouse().Push(e.mouse); break;
            case Event::Kind::ChildInput:
                if (childInput_[1] >= 0) (void)!::write(childInput_[1], e.bytes.data(), e.bytes.size());
                break;
            case Event::Kind::TerminalBytes: {
                std::vector<terminal::InputEvent> events;
                decoder_.Feed(e.bytes, events);
                // The scripted time, not the clock's: after a long jump the sequence can expire
                // within this same call.
                lastTerminalByteMs_ = at;
                for (const terminal::InputEvent& k : events) {
                    if (k.kind == terminal::InputEvent::Kind::Key)
                        DeliverKeys(k.codes);
                    else if (k.kind == terminal::InputEvent::Kind::Break)
                        Keyboard().breakPending = true;
                    else
                        Mouse().Push(k.mouse);
                }
                break;
            }
        }
        // Counts the event even when its bytes leave a sequence unfinished and no key comes out.
        ++delivered;
    }
    return delivered + ExpireBy(upTo);
}

void VirtualHost::AdvanceTo(std::uint64_t t) {
    if (t > now_) now_ = t;
    Deliver(now_);
}

void VirtualHost::PumpInput() { Deliver(now_); }

void VirtualHost::SettleInput() {
    Deliver(now_);
    while (decoder_.Pending()) AdvanceTo(NextDue());
}

void VirtualHost::WaitForInput(std::uint64_t deadlineMs) {
    ++presents_;
    // Only new input ends the wait: what already waits is not what the caller wants.
    if (Deliver(now_) > 0 || Keyboard().breakPending) return;
    const std::uint64_t next = NextDue();
    if (next == UINT64_MAX && deadlineMs == UINT64_MAX) throw ScriptExhausted{now_};
    // At 100 with a deadline of 500 and a key due at 300, the clock stops at 300.
    AdvanceTo(std::min(deadlineMs, next));
}

void VirtualHost::IdleWait() {
    ++presents_;
    // A pending Ctrl-Break does not end the wait: the next key read or write acts on it.
    if (Deliver(now_) > 0) return;
    if (NextDue() == UINT64_MAX) throw ScriptExhausted{now_};
    AdvanceTo(NextDue());
}

void VirtualHost::Delay(unsigned ms) {
    ++presents_;
    delays_.push_back(ms);
    // Runs before the clock moves; input due during the pause arrives only after it.
    if (onDelay) onDelay(ms);
    AdvanceTo(now_ + ms);
}

int VirtualHost::ChildInputFd() {
    Deliver(now_);
    return childInput_[0];
}

std::string VirtualHost::TakeChildInput() {
    Deliver(now_);
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while (childInput_[0] >= 0 && (n = ::read(childInput_[0], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

std::string VirtualHost::RowText(int row, int fromColumn, int toColumn) {
    std::string bytes;
    // Both end columns are included.
    for (int c = fromColumn; c <= toColumn; ++c) bytes.push_back(static_cast<char>(Console().At(c, row).ch));
    return cp437::ToUtf8(bytes);
}

std::uint8_t VirtualHost::AttrAt(int column, int row) { return Console().At(column, row).attr; }
std::uint8_t VirtualHost::CharAt(int column, int row) { return Console().At(column, row).ch; }

}  // namespace platform
