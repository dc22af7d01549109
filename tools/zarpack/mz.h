// DOS MZ programs as the loader sees them, and their packed form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/zarpack/exepack.h"
#include "tools/zarpack/lz.h"
#include "tools/zarpack/new_style.h"

namespace zarpack {

struct Program {
    std::vector<std::uint8_t> image;               // the load module (zero-filled where the file is short)
    std::vector<std::uint32_t> relocations;        // image offsets of the words the loader patches, ascending
    std::uint16_t ss = 0, sp = 0, cs = 0, ip = 0;  // SS and CS relative to the load segment
    std::uint32_t minParagraphs = 0;               // memory the program needs from its load segment
    std::uint32_t maxParagraphs = 0;               // memory it asks for at most (0xFFFF and above: all)
    // The rest of the file, so that it can be written back as it was.
    std::vector<std::uint8_t> header;   // the header area, relocation table included
    std::vector<std::uint8_t> overlay;  // data after the load image
    std::size_t missing = 0;            // bytes of the image the file lacks at its end
    // For a program read out of an EXEPACK'd file: how to write that file's image back.
    std::optional<ExepackLayout> exepack;
};

struct ReadResult {
    std::optional<Program> program;
    std::string why;  // when there is no program: one line, lower case
};

// Load module plus minimum allocation that DOS can still give a program: 624 KB.
inline constexpr std::uint32_t kMaxImageBytes = 0x9C00 * 16;

// Reads a program that zarpack can pack; otherwise says why not. `file` may end where
// the header says the load image ends: what follows (an overlay) is not needed, and
// then the program read has none.
ReadResult ReadProgram(std::span<const std::uint8_t> file);

// The file a program was read from, byte for byte.
std::vector<std::uint8_t> FileOf(const Program& program);

// What zarpack packs of a program read from a file: the real image of an EXEPACK'd
// one when its file can be rebuilt from it exactly, otherwise the program as it is.
Program ToPack(const Program& read, bool unpackExepack = true);

struct PackOptions {
    Codec codec = Codec::Fast;
    bool tryBoth = false;       // pack with both codecs and keep the smaller
    bool unpackExepack = true;  // see ToPack
};

struct PackResult {
    std::vector<std::uint8_t> file;
    std::string why;  // when file is empty
    Codec codec = Codec::Fast;
    std::size_t stream = 0;  // bytes of compressed stream in file
};

// The packed program. It is refused when not smaller than originalSize or when it does
// not fit in conventional memory.
PackResult Pack(const Program& program, std::size_t originalSize, const PackOptions& options = {});

// What a packed file leaves in memory when its expander has run, worked out in the host
// from the packed file alone (the expansion done in one memory, as the 8086 does it),
// with the rest of the original file.
ReadResult Unpack(std::span<const std::uint8_t> packedFile);

// Empty when `packed` starts exactly as `original` would; otherwise the first difference.
std::string Compare(const Program& original, const Program& packed);

// The expander, assembled from stub.asm, for a codec and with or without the code
// that patches relocations.
// `small`: the small forms, for the small programs (see kSmallBestData and
// kSmallFastData): the range decoder's small one, the bit-tag decoder's compact one.
std::span<const std::uint8_t> StubCode(Codec codec, bool relocations, bool small = false);

// Up to this much data (image and relocation list) the range-coded stream gets the small
// expander: some 850 bytes shorter, slower per byte, which costs little on a small image.
inline constexpr std::size_t kSmallBestData = 0x10000;
// Up to this much data the bit-tag stream gets the compact expander; above it the large
// one, 70 bytes longer and 1.09x faster, which weighs little beside the data.
inline constexpr std::size_t kSmallFastData = 0x10000;

// Up to this image size --best also tries the compact range-coded form, and keeps it
// when its stream is no longer than kCompactStream: its expander takes some 60 ms per
// kilobyte of stream at 3000 cycles, so that every program in that form starts within
// some 0.75 s.
inline constexpr std::size_t kCompactImage = 0x10000;
inline constexpr std::size_t kCompactStream = 0x3000;

// An expander that zarpack knows in a packed file: its codec, whether it patches
// relocations, its length and the fingerprint of its code (StubFingerprint).
struct KnownStub {
    Codec codec = Codec::Fast;
    bool relocations = false;
    std::size_t size = 0;
    std::uint64_t fingerprint = 0;
};

// A 64-bit FNV-1a hash of an expander's code less the fields at its start, which differ
// from file to file: what tells one expander from another.
std::uint64_t StubFingerprint(std::span<const std::uint8_t> code);

// The expanders this zarpack writes (those of StubCode), then the earlier forms it still
// reads: the three earlier default expanders, whose stream is the same, and the first
// range-coded ones (both forms), whose stream is the same as the range-coded one's.
std::span<const KnownStub> KnownStubs();

}  // namespace zarpack
