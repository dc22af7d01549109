// What the terminal description (terminfo) says the terminal can do, read once through
// ncurses' terminfo layer and kept as finished byte strings, so that the frame writer and
// the tty session send them without terminfo (and from a signal handler).
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace platform::terminal {

// A place in one of the tables below, from the int rows, columns and counts (0 or more)
// that compute it: the terminal's strings take them as int.
constexpr std::size_t Entry(int place) { return static_cast<std::size_t>(place); }

enum class ColourDepth {
    None,     // no colours: attributes become bold and reverse video
    Eight,    // eight colours, bright foregrounds as bold
    Sixteen,  // the 16 DOS colours as the terminal's own 16
    Direct,   // the 16 DOS colours as their VGA values
};

struct TerminalCaps {
    std::string name;

    // The screen: alternate screen in and out, clear (cursor home), autowrap off and on.
    std::string enterScreen, exitScreen, clear, wrapOff, wrapOn;
    // Writing the bottom right cell would scroll the screen (autowrap that cannot be
    // turned off and no eat-newline glitch).
    bool lastCellScrolls = false;

    // The cursor: addressing by (row - 1) * 80 + (column - 1); right by n at index n
    // (1 to 79); shown, hidden (empty: cannot be hidden); underline shape and its reset
    // (empty: as the terminal draws it).
    std::vector<std::string> moveTo;
    std::vector<std::string> right;
    std::string show, hide, underline, shapeReset;

    // Attributes: reset, bold, reverse video, and the colours by DOS number.
    ColourDepth depth = ColourDepth::None;
    std::string reset, bold, reverse;
    std::array<std::string, 16> foreground;
    std::array<std::string, 8> background;

    // Erasing fills with the current background (bce); clear to the end of the line;
    // erase n characters at index n (empty when there is none).
    bool erasesInBackground = false;
    std::string clearToEnd;
    std::vector<std::string> eraseChars;

    // Deleting n lines at index n (1 to 25; empty when there is none), and the scroll
    // region from row top to row bottom at (top - 1) * 25 + (bottom - 1).
    std::vector<std::string> deleteLines;
    std::vector<std::string> scrollRegion;

    // The terminal's line set (terminfo acsc, smacs, rmacs, enacs): lineSet[c] is what to
    // send for the VT100 line-drawing symbol c ('q' a horizontal line, 'l' a top-left
    // corner ...), 0 where the terminal offers none; all 0 without smacs and rmacs.
    std::array<char, 128> lineSet{};
    std::string lineSetOn, lineSetOff, lineSetEnable;

    // The title (status line): text goes between titleStart and titleEnd; titleClear
    // puts back an empty one. Empty when the terminal has none.
    std::string titleStart, titleEnd, titleClear;

    bool CanDeleteLines() const { return !deleteLines.empty(); }
    bool HasLineSet() const { return !lineSetOn.empty(); }
    const std::string& MoveTo(int column, int row) const { return moveTo[Entry((row - 1) * 80 + (column - 1))]; }
    const std::string& Region(int top, int bottom) const { return scrollRegion[Entry((top - 1) * 25 + (bottom - 1))]; }
};

// Reads the description of the terminal named term (nullptr: TERM from the environment);
// colourTerm is COLORTERM ("truecolor" or "24bit" asks for direct colour). False with a
// one-line reason when the terminal is unknown or cannot place the cursor.
bool ReadTerminalCaps(const char* term, const char* colourTerm, TerminalCaps& caps, std::string& reason);

}  // namespace platform::terminal
