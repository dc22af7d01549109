// The terminal's byte decoder: keys as DOS codes, Ctrl-Break, mouse reports, and
// sequences that arrive in pieces or stop short.
#include <gtest/gtest.h>

#include "platform/terminal/internal/input_decoder.h"

namespace {

using platform::MouseEvent;
using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;

// The keys' DOS codes in order; "B" for a Ctrl-Break, "M" for a mouse report.
std::string Summary(const std::vector<InputEvent>& events) {
    // Events are flattened into one string, so a comparison checks their order as well as their
    // content.
    std::string s;
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::Key)
            s += e.codes;
        else if (e.kind == InputEvent::Kind::Break)
            s += "B";
        else
            s += "M";
    }
    return s;
}

// The braces build the string from two characters, so the leading zero byte is kept; a C string
// literal would end there.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Expire stands for the escape delay running out: it turns a lone ESC into a key and drops an
// unfinished sequence, so nothing stays pending before the summary.
std::string Decode(std::string_view bytes, bool utf8 = true) {
    InputDecoder d(utf8);
    std::vector<InputEvent> out;
    d.Feed(bytes, out);
    d.Expire(out);
    return Summary(out);
}

// One key can arrive in several spellings depending on the terminal, and they must meet in one
// code: Home comes as ESC [ H, ESC O H, ESC [ 1 ~ or ESC [ 7 ~ and gives 71 each time. The arrow
// cases list left before right, as in the bytes D and C. A sequence nobody knows is swallowed up
// to its final byte, so the x and y after it survive.
TEST(TerminalInputDecoder, KeysBecomeDosCodes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string codes;
    } cases[] = {
        {"printable", "aZ1 ~", "aZ1 ~"},
        {"Enter", "\r", "\r"},
        {"Tab", "\t", "\t"},
        {"Backspace DEL", "\x7f", "\b"},
        {"Backspace BS", "\x08", "\b"},
        {"lone ESC", "\x1b", "\x1b"},
        {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", Ext(72) + Ext(80) + Ext(75) + Ext(77)},
        {"application arrows", "\x1bOA\x1bOD", Ext(72) + Ext(75)},
        {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", Ext(71) + Ext(79) + Ext(71) + Ext(79)},
        {"vt220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         Ext(71) + Ext(82) + Ext(83) + Ext(79) + Ext(73) + Ext(81)},
        {"rxvt Home End", "\x1b[7~\x1b[8~", Ext(71) + Ext(79)},
        {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", Ext(59) + Ext(60) + Ext(61) + Ext(62)},
        {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         Ext(63) + Ext(64) + Ext(65) + Ext(66) + Ext(67) + Ext(68)},
        {"rxvt F1-F4", "\x1b[11~\x1b[14~", Ext(59) + Ext(62)},
        {"Linux console F1 F5", "\x1b[[A\x1b[[E", Ext(59) + Ext(63)},
        {"UTF-8 to code page 437", "é░█", "\x82\xb0\xdb"},
        {"no code page 437 glyph: dropped", "a€b", "ab"},
        {"unknown sequence dropped", "\x1b[99~x\x1b[?1;2cy", "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes), c.codes);
    }
}

// The second parameter is 1 plus the modifier bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 is Ctrl,
// 3 is Alt, 7 is Ctrl with Alt and 9 is Meta. Where ESC comes right before a key, the key counts
// as pressed with Alt; the split literal for the digit keeps the 1 from being read as part of the
// hex escape.
TEST(TerminalInputDecoder, ModifiedKeysGiveTheEnhancedKeyboardsCodes) {
    struct Case {
        const char* name;
        std::string bytes;
        int scan;
    } cases[] = {
        {"Ctrl+Up", "\x1b[1;5A", 141},
        {"Alt+Up", "\x1b[1;3A", 152},
        {"Ctrl+Del", "\x1b[3;5~", 147},
        {"Alt+PgDn", "\x1b[6;3~", 161},
        {"Ctrl+Left, old SS3 form", "\x1bO5D", 115},
        {"Ctrl+Alt+Down: Alt wins", "\x1b[1;7B", 160},
        {"Shift+Up has no code of its own", "\x1b[1;2A", 72},
        {"Shift+F1", "\x1b[1;2P", 84},
        {"Ctrl+F10", "\x1b[21;5~", 103},
        {"Alt+F12", "\x1b[24;3~", 140},
        {"Meta counts as Alt", "\x1b[1;9H", 151},
        {"rxvt: ESC before a sequence is Alt", "\x1b\x1b[A", 152},
        {"Alt+letter", "\x1bx", 45},
        {"Alt+Shift+letter", "\x1bX", 45},
        {"Alt+digit",
         "\x1b"
         "1",
         120},
        {"Alt+=", "\x1b=", 131},
        {"Alt+/", "\x1b/", 53},
        {"Alt+Enter", "\x1b\r", 28},
        {"Alt+Backspace", "\x1b\x7f", 14},
        {"Alt+Esc", "\x1b\x1b", 1},
        {"Alt+[ with nothing after it", "\x1b[", 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes), Ext(c.scan));
    }
}

TEST(TerminalInputDecoder, LatinOneBytesWhenTheTerminalIsNotUtf8) {
    // 0xE9 is é in Latin-1, which is 0x82 in code page 437. In UTF-8 the same byte opens a
    // three-byte character, so it waits for two more and Expire drops it.
    EXPECT_EQ(Decode("\xe9", false), "\x82");
    EXPECT_EQ(Decode("\xe9", true), "");  // a broken UTF-8 sequence is no key
}

TEST(TerminalInputDecoder, CtrlCIsCtrlBreakInItsPlaceAmongTheKeys) {
    // The break is an event in the same list as the keys, so its place between a and b is kept.
    EXPECT_EQ(Decode("a\x03"
                     "b"),
              "aBb");
}

TEST(TerminalInputDecoder, SequencesArrivingInPiecesWaitForTheRest) {
    InputDecoder d;
    std::vector<InputEvent> out;
    // No Expire is called here, so the decoder itself must hold the pieces. They add up to F5 (ESC
    // [ 15 ~), a two-byte é and one mouse report.
    for (std::string_view piece : {"\x1b", "[", "1", "5", "~", "\xc3", "\xa9", "\x1b[<0;5", ";7M"}) d.Feed(piece, out);
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(Summary(out), Ext(63) + "\x82" + "M");

    out.clear();
    d.Feed("\x1b", out);
    EXPECT_TRUE(d.Pending());  // ESC or the start of a key: the escape delay decides
    EXPECT_EQ(Summary(out), "");
    d.Expire(out);
    EXPECT_EQ(Summary(out), "\x1b");
    EXPECT_FALSE(d.Pending());

    // A key within the escape delay makes Alt with it; after the delay, two keys.
    out.clear();
    // Nothing expires between the two calls, so ESC and x join into Alt+X, code 45. The next block
    // differs only by the Expire in between.
    d.Feed("\x1b", out);
    d.Feed("x", out);
    EXPECT_EQ(Summary(out), Ext(45));
    out.clear();
    d.Feed("\x1b", out);
    d.Expire(out);
    d.Feed("x", out);
    EXPECT_EQ(Summary(out), "\x1bx");

    // Cut short: the piece is dropped, and no ESC leaks out of it.
    out.clear();
    // Expire must treat a started sequence differently from a lone ESC: here the six bytes vanish,
    // and the z afterwards is a plain key and not Alt+Z.
    d.Feed("\x1b[1;5", out);
    d.Expire(out);
    d.Feed("z", out);
    EXPECT_EQ(Summary(out), "z");
}

// Oversized sequences must be skipped up to their final byte without acting on a part of them. The
// "ok" fed afterwards shows that the decoder has found its way back to plain keys, neither losing
// them nor still swallowing.
TEST(TerminalInputDecoder, HostileInputIsDroppedWholeAndCostsLittle) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string summary;  // of bytes, then "ok" fed after them
    };
    const std::string megabyteOfDigits(1 << 20, '1');
    std::string tenThousandParameters = "\x1b[<1";
    // This makes 10,001 parameters. Cut down to the first three it would look like a middle button
    // press at 1,1, which is exactly what must not come out.
    for (int i = 0; i < 10000; ++i) tenThousandParameters += ";1";
    tenThousandParameters += "M";
    // The limit lies between 16 and 17 parameters. With 16 the second one, 5, still counts as Ctrl
    // and gives 141; with 17 the whole key is dropped.
    const std::vector<Case> cases = {
        {"an unterminated CSI of 1 MB, then its final byte", "\x1b[" + megabyteOfDigits + "~", "ok"},
        {"a report of 10,000 parameters presses nothing", tenThousandParameters + "\x1b[<0;3;3M", "Mok"},
        {"17 parameters are one too many", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1A", "ok"},
        {"16 are still a key", "\x1b[1;5;1;1;1;1;1;1;1;1;1;1;1;1;1;1A", Ext(141) + "ok"},
        {"a stray control byte ends a dropped sequence", "\x1b[" + std::string(100, '2') + "\r", "\rok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDecoder d;
        std::vector<InputEvent> out;
        // Fed in blocks of 4096 bytes, so the state for skipping has to last over many calls.
        for (std::size_t at = 0; at < c.bytes.size(); at += 4096)
            d.Feed(std::string_view(c.bytes).substr(at, 4096), out);
        d.Feed("ok", out);
        EXPECT_EQ(Summary(out), c.summary);
        EXPECT_FALSE(d.Pending());
        for (const InputEvent& e : out) {
            if (e.kind == InputEvent::Kind::Mouse) {
                // Button 1 can only come from the valid report that follows; the overlong one
                // would have given the middle button, 4.
                EXPECT_EQ(e.mouse.button, 1) << "only the left press";
            }
        }
    }
}

TEST(TerminalInputDecoder, PastedTextComesThroughWholeInAnyPieces) {
    std::string text;
    // The line is 17 bytes long, with a two-byte and a three-byte character in it. As 7 and 17
    // share no factor, pieces of 7 end in turn at each offset of the line, so both characters get
    // split at each possible place.
    for (int i = 0; i < 2000; ++i) text += "Zarnith é░ 42\r";
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "Zarnith \x82\xb0 42\r";
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        InputDecoder d;
        std::vector<InputEvent> out;
        for (std::size_t at = 0; at < text.size(); at += piece) d.Feed(std::string_view(text).substr(at, piece), out);
        EXPECT_EQ(Summary(out), expected);
    }
}

TEST(TerminalInputDecoder, UndecodedBytesCanBeHandedOnRaw) {
    InputDecoder d;
    std::vector<InputEvent> out;
    d.Feed("x\x1b[1", out);
    // The x was decoded at once and is not handed out again; only the unfinished tail is, and
    // taking it empties the decoder.
    EXPECT_EQ(d.TakePending(), "\x1b[1");
    EXPECT_FALSE(d.Pending());
}

TEST(TerminalInputDecoder, MouseReportsBecomeDriverEvents) {
    using K = MouseEvent::Kind;
    // The terminal numbers its buttons 0 left, 1 middle, 2 right, while the driver uses bits: 1
    // left, 4 middle, 2 right. Adding 32 marks motion, so 35 is motion with no button, and 16 is
    // the Ctrl modifier, which is masked off. A capital M at the end is a press, a small m a
    // release. The X10 form adds 32 to each value: 33 + 9 is 42, which gives column 10.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<MouseEvent> events;
    } cases[] = {
        {"left press and release", "\x1b[<0;12;5M\x1b[<0;12;5m", {{K::Press, 12, 5, 1}, {K::Release, 12, 5, 1}}},
        {"right button", "\x1b[<2;1;1M", {{K::Press, 1, 1, 2}}},
        {"middle button", "\x1b[<1;3;4m", {{K::Release, 3, 4, 4}}},
        {"motion without a button", "\x1b[<35;80;25M", {{K::Move, 80, 25, 0}}},
        {"drag with the left button", "\x1b[<32;9;9M", {{K::Move, 9, 9, 0}}},
        {"modifiers do not change the button", "\x1b[<16;2;2M", {{K::Press, 2, 2, 1}}},
        {"wheel ignored", "\x1b[<64;5;5M\x1b[<65;5;5M", {}},
        {"outside the screen: the terminal's cell, for the driver to judge",
         "\x1b[<0;200;90M",
         {{K::Press, 200, 90, 1}}},
        {"parameters beyond the report's are ignored", "\x1b[<0;5;6;7;8M", {{K::Press, 5, 6, 1}}},
        {"X10 report", std::string("\x1b[M") + char(32) + char(33 + 9) + char(33 + 4), {{K::Press, 10, 5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputDecoder d;
        std::vector<InputEvent> out;
        d.Feed(c.bytes, out);
        // Checked with ASSERT because the loop below indexes both lists by the same counter.
        ASSERT_EQ(out.size(), c.events.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], (InputEvent{InputEvent::Kind::Mouse, {}, c.events[i]}));
        }
    }
}

}  // namespace
