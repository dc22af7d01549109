// Code page 437: every byte's glyph as a Unicode code point, and back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode code point shown for a CP437 byte (1-31 and 127 their PC glyphs; 0 is NUL, drawn as a blank).
char32_t ToUnicode(std::uint8_t byte);

// The CP437 byte that shows a code point; fallback where code page 437 has no such glyph.
std::uint8_t FromUnicode(char32_t codePoint, std::uint8_t fallback = '?');

// Plain ASCII stand-ins for box and block glyphs, for terminals without UTF-8.
char AsciiStandIn(std::uint8_t byte);

// UTF-8 text to CP437 bytes, one byte per code point.
std::string FromUtf8(std::string_view utf8);

// CP437 bytes to UTF-8, through ToUnicode.
std::string ToUtf8(std::string_view bytes);

// Appends the UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace cp437

// Readable box and block texts in the code: "╔══╗"_cp437 is the CP437 byte string.
inline std::string operator""_cp437(const char* text, std::size_t length) {
    return cp437::FromUtf8(std::string_view(text, length));
}
