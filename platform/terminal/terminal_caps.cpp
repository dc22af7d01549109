// Kept apart: the terminfo header defines macros with common names.
#include "platform/terminal/internal/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <cstring>

#include "platform/console/dos_palette.h"

namespace platform::terminal {

namespace {

using platform::kDosPalette;
using platform::Rgb;

// tputs hands its bytes to a plain function, one at a time: they are gathered here.
std::string* gSink = nullptr;
// The int result only satisfies the signature tputs expects; gSink must point at a string before
// tputs runs, which Finish sees to.
int Gather(int c) {
    gSink->push_back(static_cast<char>(c));
    return c;
}

// A finished capability: parameters put in, padding taken out by tputs itself.
std::string Finish(const char* cap) {
    // Both of tigetstr's failure values end here: null for a capability the terminal lacks, -1 for
    // a name that is no string capability. Callers then get an empty string, which writes nothing.
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return {};
    std::string out;
    gSink = &out;
    tputs(cap, 1, Gather);
    gSink = nullptr;
    return out;
}

// Folds the -1 result into null, so callers need a single test for an absent capability.
const char* Str(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// tigetflag gives -1 for a name that is no boolean capability, so a plain truth test would count
// it as set.
bool Flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// tiparm returns a buffer that its next call may overwrite; Finish copies the bytes out at once,
// so results can be stored side by side.
std::string With(const char* cap, long a) { return cap ? Finish(tiparm(cap, a)) : std::string(); }
std::string With(const char* cap, long a, long b) { return cap ? Finish(tiparm(cap, a, b)) : std::string(); }
std::string With(const char* cap, long a, long b, long c) { return cap ? Finish(tiparm(cap, a, b, c)) : std::string(); }

// Without a terminfo string the standard SGR form is built: iso "38" with the colour 170, 0, 0
// gives ESC[38;2;170;0;0m.
std::string Direct(const char* cap, const char* iso, const Rgb& c) {
    if (cap) return With(cap, c.r, c.g, c.b);
    return std::string("\x1b[") + iso + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
}

// DOS and ANSI number red and blue the other way round. The mask drops the intensity bit, so 12
// looks up the same entry as 4.
int AnsiColour(int dosColour) { return platform::kAnsiDosSwap[dosColour & 7]; }

void ReadColours(const char* colourTerm, TerminalCaps& caps) {
    const char* setaf = Str("setaf");
    const char* setab = Str("setab");
    int colours = tigetnum(const_cast<char*>("colors"));
    // An absent number comes back negative and so falls under the limit too. This test also guards
    // the direct path, although that path sends neither string.
    if (!setaf || !setab || colours < 8) {
        caps.depth = ColourDepth::None;
        return;
    }
    bool direct = Flag("RGB") || Flag("Tc") ||
                  (colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0));
    if (direct) {
        caps.depth = ColourDepth::Direct;
        const char* rgbf = Str("setrgbf");
        const char* rgbb = Str("setrgbb");
        for (int i = 0; i < 16; ++i) caps.foreground[Entry(i)] = Direct(rgbf, "38", kDosPalette[Entry(i)]);
        for (int i = 0; i < 8; ++i) caps.background[Entry(i)] = Direct(rgbb, "48", kDosPalette[Entry(i)]);
        return;
    }
    // A 256-colour terminal counts as Sixteen here: indices above 15 are never asked for.
    caps.depth = colours >= 16 ? ColourDepth::Sixteen : ColourDepth::Eight;
    for (int i = 0; i < 16; ++i) {
        // DOS colour 12 becomes the swapped 4, plus 8 if the terminal has 16 colours; with fewer,
        // it gets the same string as colour 4.
        int ansi = AnsiColour(i) + (i >= 8 && colours >= 16 ? 8 : 0);
        caps.foreground[Entry(i)] = With(setaf, ansi);
    }
    for (int i = 0; i < 8; ++i) caps.background[Entry(i)] = With(setab, AnsiColour(i));
}

// Entering and leaving the full screen, clearing it, and line wrap at the right edge.
void ReadScreenCaps(const char* cup, TerminalCaps& caps) {
    caps.enterScreen = Finish(Str("smcup"));
    caps.exitScreen = Finish(Str("rmcup"));
    caps.clear = Finish(Str("clear"));
    // The fallback homes the cursor first, because "ed" erases only from the cursor to the end of
    // the screen.
    if (caps.clear.empty()) caps.clear = With(cup, 0, 0) + Finish(Str("ed"));
    caps.wrapOff = Finish(Str("rmam"));
    caps.wrapOn = Finish(Str("smam"));
    // Writing the bottom right cell scrolls the picture if the terminal wraps at once ("am"
    // without "xenl") and wrapping cannot be turned off.
    caps.lastCellScrolls = Flag("am") && !Flag("xenl") && caps.wrapOff.empty();
}

// Placing the cursor anywhere on the 80x25 screen, moving it right, its look.
void ReadCursorCaps(const char* cup, TerminalCaps& caps) {
    // One ready string per cell, counted from zero: row 2, column 5 is entry 2 * 80 + 5 = 165.
    caps.moveTo.resize(25 * 80);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) caps.moveTo[Entry(r * 80 + c)] = With(cup, r, c);
    const char* cuf = Str("cuf");
    std::string cuf1 = Finish(Str("cuf1"));
    // The index is the distance, so entry 0 stays empty. Without "cuf", entries from 2 up are
    // empty as well.
    caps.right.resize(80);
    for (int n = 1; n < 80; ++n) {
        std::string step = cuf ? With(cuf, n) : std::string();
        // The one-column string wins a tie or a shorter length: ESC[C takes three bytes where
        // ESC[1C takes four.
        if (n == 1 && !cuf1.empty() && (step.empty() || cuf1.size() <= step.size())) step = cuf1;
        caps.right[Entry(n)] = step;
    }
    caps.show = Finish(Str("cnorm"));
    caps.hide = Finish(Str("civis"));
    if (const char* ss = Str("Ss")) {
        caps.underline = With(ss, 3);  // blinking underline, as the PC's cursor
        caps.shapeReset = Finish(Str("Se"));
    }
}

// Erasing in a line: to its end, and a count of characters.
void ReadEraseCaps(TerminalCaps& caps) {
    // With "bce", erased cells take the current background colour instead of the default one.
    caps.erasesInBackground = Flag("bce");
    caps.clearToEnd = Finish(Str("el"));
    if (const char* ech = Str("ech")) {
        // 81 entries let the count itself be the index, up to a whole line of 80; entry 0 stays
        // empty.
        caps.eraseChars.resize(81);
        for (int n = 1; n <= 80; ++n) caps.eraseChars[Entry(n)] = With(ech, n);
    }
}

// Scrolling a part of the screen: deleting lines inside a scroll region.
void ReadScrollCaps(TerminalCaps& caps) {
    const char* csr = Str("csr");
    const char* dl = Str("dl");
    std::string dl1 = Finish(Str("dl1"));
    // Both halves are needed, a region to confine the scroll and a way to delete lines; otherwise
    // both tables stay without entries.
    if (csr && (dl || !dl1.empty())) {
        caps.deleteLines.resize(26);
        // With only "dl1" known, every count but 1 is left empty.
        for (int n = 1; n <= 25; ++n) caps.deleteLines[Entry(n)] = dl ? With(dl, n) : std::string();
        if (!dl1.empty()) caps.deleteLines[1] = dl1;
        caps.scrollRegion.resize(25 * 25);
        for (int t = 0; t < 25; ++t)
            for (int b = t; b < 25; ++b) caps.scrollRegion[Entry(t * 25 + b)] = With(csr, t, b);
    }
}

// The line-drawing set: which symbols it has and how to switch to it.
void ReadLineSetCaps(TerminalCaps& caps) {
    std::string smacs = Finish(Str("smacs")), rmacs = Finish(Str("rmacs"));
    if (const char* acsc = Str("acsc"); acsc != nullptr && !smacs.empty() && !rmacs.empty()) {
        // "acsc" is a list of pairs, the symbol's VT100 letter and then the byte to send for it; a
        // lone last byte is ignored.
        for (const char* p = acsc; p[0] != '\0' && p[1] != '\0'; p += 2) {
            const unsigned char symbol = static_cast<unsigned char>(p[0]);
            if (symbol < 128) caps.lineSet[symbol] = p[1];
        }
        caps.lineSetOn = smacs;
        caps.lineSetOff = rmacs;
        caps.lineSetEnable = Finish(Str("enacs"));
    }
}

// A status line that can show the window's title.
void ReadTitleCaps(TerminalCaps& caps) {
    if (Flag("hs")) {
        caps.titleStart = Finish(Str("tsl"));
        caps.titleEnd = Finish(Str("fsl"));
        caps.titleClear = Finish(Str("dsl"));
        // A title needs its start and its end, since text sent without the closing string would
        // not be finished; one alone is dropped.
        if (caps.titleStart.empty() || caps.titleEnd.empty()) caps.titleStart.clear(), caps.titleEnd.clear();
        if (caps.titleClear.empty() && !caps.titleStart.empty()) caps.titleClear = caps.titleStart + caps.titleEnd;
    }
}

}  // namespace

// On failure, reason is set and false returned; caps may already have been reset by then. Once
// setupterm has been called, each way out puts back the caller's cur_term.
bool ReadTerminalCaps(const char* term, const char* colourTerm, TerminalCaps& caps, std::string& reason) {
    const char* name = term ? term : std::getenv("TERM");
    if (name == nullptr || *name == '\0') {
        reason = "TERM is not set; zarnith needs a terminal that can place the cursor";
        return false;
    }
    int error = 0;
    TERMINAL* previous = cur_term;
    // Passing &error makes setupterm return on failure; with a null pointer it would print a
    // message and exit the program.
    if (setupterm(const_cast<char*>(name), -1, &error) != OK) {
        set_curterm(previous);
        reason = "the terminal type '" + std::string(name) + "' is unknown (no terminfo entry)";
        return false;
    }
    caps = TerminalCaps{};
    caps.name = name;
    const char* cup = Str("cup");
    bool hardCopy = Flag("hc");
    if (cup == nullptr || hardCopy) {
        del_curterm(cur_term);
        set_curterm(previous);
        reason = "the terminal type '" + std::string(name) + "' cannot place the cursor";
        return false;
    }

    ReadScreenCaps(cup, caps);
    ReadCursorCaps(cup, caps);
    caps.reset = Finish(Str("sgr0"));
    caps.bold = Finish(Str("bold"));
    caps.reverse = Finish(Str("rev"));
    ReadColours(colourTerm, caps);

    ReadEraseCaps(caps);
    ReadScrollCaps(caps);
    ReadLineSetCaps(caps);
    ReadTitleCaps(caps);

    // Freed only now: cup and the other raw strings belong to this entry, while caps holds
    // finished copies.
    del_curterm(cur_term);
    set_curterm(previous);
    return true;
}

}  // namespace platform::terminal
