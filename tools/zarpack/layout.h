// Numbers that the packer and the expander (stub.asm) must agree on. The build turns
// this file into layout.inc for nasm, so every name here means the same in both.
// Only lines of the form `inline constexpr std::uint32_t kName = value;` are carried over.
#pragma once
#include <cstdint>

namespace zarpack {

// Byte offsets of the fields zarpack fills in at the start of the expander.
inline constexpr std::uint32_t kFieldMove = 2;  // paragraphs the compressed data moves up
inline constexpr std::uint32_t kFieldCpar = 4;  // paragraphs of compressed data
inline constexpr std::uint32_t kFieldStub = 6;  // paragraph, from the load segment, of the moved expander
inline constexpr std::uint32_t kFieldSs = 8;    // the program's own SS, SP, IP and CS
inline constexpr std::uint32_t kFieldSp = 10;
inline constexpr std::uint32_t kFieldIp = 12;
inline constexpr std::uint32_t kFieldCs = 14;
inline constexpr std::uint32_t kFieldImage = 16;  // paragraphs of the image; the relocation list follows it
inline constexpr std::uint32_t kFieldsEnd = 18;   // the expander's code is the same in every file from here

// Range-coded stream: adaptive probabilities and where each family of contexts starts.
inline constexpr std::uint32_t kContexts = 3311;
inline constexpr std::uint32_t kCtxFlag0 = 0;
inline constexpr std::uint32_t kCtxFlag1 = 1;
inline constexpr std::uint32_t kCtxFlag2 = 2;
// The literal-or-match flag after a step that copied two bytes or more.
inline constexpr std::uint32_t kCtxFlag0AfterMatch = 3;
inline constexpr std::uint32_t kCtxGx = 4;
inline constexpr std::uint32_t kCtxGl = 37;
inline constexpr std::uint32_t kCtxGr = 70;
// The nibble tree starts at node 16, so that every tree ends at node 256.
inline constexpr std::uint32_t kCtxNib = 103;
inline constexpr std::uint32_t kNibStart = 16;
inline constexpr std::uint32_t kCtxLit = 239;
inline constexpr std::uint32_t kCtxShort = 2287;
// The tree of offset low bytes, and where a gamma number's bits after the first are
// coded, from the context of the 1 before them, when the stream codes them.
inline constexpr std::uint32_t kCtxOffLo = 2543;
inline constexpr std::uint32_t kGammaBitsAt = 16;
// A literal right after a match is coded against the byte at the last offset: while
// its bits agree with that byte's, in two trees of their own (by that byte's next bit).
inline constexpr std::uint32_t kCtxMatchedLit = 2799;
// Literals have a byte tree for each value of the previous byte's top three bits.
inline constexpr std::uint32_t kLitContextShift = 5;
// Each probability moves 2^-kBestAdaptShift of the way to the bit seen.
inline constexpr std::uint32_t kBestAdaptShift = 5;
// The first byte of the stream: 1 when offset low bytes and the bits of gamma numbers
// are coded, 0 when they are stored whole (faster to expand). They are coded only when
// that makes the stream smaller by more than 1/kBestCodedGain.
inline constexpr std::uint32_t kBestCoded = 1;
inline constexpr std::uint32_t kBestCodedGain = 32;
// Then a bit for each value of a byte, highest first: a literal after a byte of that
// value is stored whole (unless it follows a match).
inline constexpr std::uint32_t kBestRawMaskBytes = 32;
// What the range expander needs above its code: the probabilities, then a word for each
// value of the byte before a literal (its tree, or 0 when stored whole).
inline constexpr std::uint32_t kBestWork = 7134;
static_assert(kBestWork == 2 * kContexts + 2 * 256);
// Matches from this offset on are one byte longer at least, and again from the second.
inline constexpr std::uint32_t kBestLongOffset1 = 0x500;
inline constexpr std::uint32_t kBestLongOffset2 = 0x8000;

// Compact range-coded stream (small programs): few contexts, one decision routine.
// Flags: [Flag + afterMatch] literal or match, [Flag + 2 + afterMatch] new offset or
// the last one again; two gamma families of pairs (stop, bit), the offset high part's
// and the lengths', then the trees of offset low bytes and of literals.
inline constexpr std::uint32_t kCompactCtxFlag = 0;
inline constexpr std::uint32_t kCompactCtxGo = 4;
inline constexpr std::uint32_t kCompactCtxGl = 22;
inline constexpr std::uint32_t kCompactCtxGr = 56;
inline constexpr std::uint32_t kCompactCtxOffLo = 90;
inline constexpr std::uint32_t kCompactCtxLit = 346;
// Literals have a tree for each value of the previous byte's top bits.
inline constexpr std::uint32_t kCompactLitShift = 5;
inline constexpr std::uint32_t kCompactContexts = 2394;
static_assert(kCompactContexts == kCompactCtxLit + (256u << (8 - kCompactLitShift)));
inline constexpr std::uint32_t kCompactAdaptShift = 4;
// Matches from this offset on are one byte longer at least.
inline constexpr std::uint32_t kCompactLongOffset = 0x500;
// Above the expander's code: the probabilities, the code word, the previous byte and
// the last offset.
inline constexpr std::uint32_t kCompactWork = 4794;
static_assert(kCompactWork == 2 * kCompactContexts + 6);

// Bit-tag stream: matches farther than this are one byte longer at least.
inline constexpr std::uint32_t kFastLongOffset = 0x500;
inline constexpr std::uint32_t kFastMaxOffset = 0xFFFF;
// The expander brings its pointers below kFastWindow whenever it takes a new word of
// flag bits. A match takes four flag bits at least, so at most four matches of
// kFastMaxMatch bytes and sixteen literals end within one word: no pointer wraps.
inline constexpr std::uint32_t kFastMaxMatch = 0x1F00;
inline constexpr std::uint32_t kFastWindow = 0x8000;
static_assert(kFastWindow + 4 * kFastMaxMatch + 16 <= 0x10000);

// Stack of the expander, above its code (and the probabilities of the range coder).
inline constexpr std::uint32_t kStubStack = 0x200;

}  // namespace zarpack
