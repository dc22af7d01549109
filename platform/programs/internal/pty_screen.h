// The screen of a child program: its terminal output interpreted by libvterm and copied
// into the console model, as a DOS program's output would land on the PC's screen.
//
// The terminal starts as a copy of the model with its cursor at the model's cursor, so
// output goes on where the screen stood and scrolls it past row 25. Text in the
// terminal's default colours takes the attribute in force at the start; other colours
// go to the nearest DOS colour; characters go back to code page 437.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/screen_buffer.h"

namespace platform {

class ChildScreen {
public:
    // Copies the model in: its cells, its cursor, textAttr as the default colours.
    explicit ChildScreen(const ScreenBuffer& model);
    ~ChildScreen();
    ChildScreen(const ChildScreen&) = delete;
    ChildScreen& operator=(const ChildScreen&) = delete;

    // Output of the child.
    void Feed(std::string_view bytes);
    // BELs the child has sounded since the last call.
    int TakeBells();
    // Replies the terminal owes the child (cursor reports and the like).
    std::string TakeReplies();
    // Copies every cell the child changed, and its cursor, into the model; true when
    // anything changed.
    bool CopyInto(ScreenBuffer& model);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The DOS attribute of a terminal cell's colours (for the tests of the mapping).
// Colours are ANSI indices 0-255, or -1 for the terminal's default.
std::uint8_t AttributeFor(int foreground, int background, bool bold, bool blink, bool reverse,
                          std::uint8_t defaultAttr);

}  // namespace platform
