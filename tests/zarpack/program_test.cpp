/*
 * Checks in memory that MZ programs survive packing and that unfit ones are refused. Files made by
 * MakeExe go through ReadProgram to a Program, through Pack to a packed file and through Unpack
 * back to a Program, which Compare and FileOf hold against the original. Other tests look inside
 * the packed file for the expander chosen, or damage it. Typical is the base layout; tests change
 * a copy of it, and whoever shrinks its image must also drop the relocations that no longer fit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "exe_fixture.h"
#include "tools/zarpack/layout.h"
#include "tools/zarpack/mz.h"
#include "tools/zarpack/words.h"

namespace {

using zarpack_test::Bytes;
using zarpack_test::ExeLayout;
using zarpack_test::MakeExe;

// The relocations include two on adjacent bytes, 0 and 1, and end with a step backwards: 2400:0004
// is byte 147460, 2000:3FFE is byte 147454. The stack segment starts at 25000h = 151552, past the
// end of the image, and the 300h extra paragraphs (12288 bytes) leave room for its top at 25800h.
ExeLayout Typical() {
    ExeLayout s;
    s.image = zarpack_test::ProgramLike(150000, 5);  // more than 64 KB, relocations far apart
    s.relocations = {{0, 0},        {0, 1},         {0x10, 0x20},  {0x10, 0x2FF},
                     {0x800, 0x10}, {0x1200, 0xF0}, {0x2400, 0x4}, {0x2000, 0x3FFE}};
    s.ss = 0x2500;
    s.sp = 0x800;
    s.cs = 0x123;
    s.ip = 0x45;
    s.minAlloc = 0x300;
    s.maxAlloc = 0x900;
    return s;
}

zarpack::Program Read(const Bytes& file) {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the caller gets an empty Program instead of dereferencing an empty
    // optional.
    const zarpack::ReadResult r = zarpack::ReadProgram(file);
    EXPECT_TRUE(r.program.has_value()) << r.why;
    return r.program.value_or(zarpack::Program{});
}

// The packed program's expander starts at CS:0 of its header, past 32 header bytes.
std::size_t StubStart(const Bytes& packed) { return 32 + 16u * zarpack::Word(packed, 0x16); }

// Programs of every shape, packed with both codecs, start as their originals and give
// back their files byte for byte.
TEST(ProgramTest, PackedProgramsStartAsTheOriginalAndRebuildIt) {
    ExeLayout noRelocations = Typical();
    noRelocations.relocations.clear();
    ExeLayout shuffled = Typical();  // a table in no order, segment:offset split unusually
    // 07F0:0110 is the same byte as 0800:0010 in Typical, 8010h. The exact pair and the order must
    // both come back, since relocations and file are compared as they were.
    shuffled.relocations = {{0x2000, 0x3FFE}, {0, 1}, {0x7F0, 0x110}, {0, 0}, {0x10, 0x2FF}};
    ExeLayout smallHeader = Typical();
    smallHeader.headerParagraphs = 5;  // room for one relocation at 40h
    // MakeExe writes the table into the header without enlarging it: all eight entries would end
    // at 64 + 32 = 96, beyond these 80 bytes.
    smallHeader.relocations.resize(1);
    Bytes overlay = MakeExe(Typical());
    const Bytes tail = zarpack_test::Noise(3000, 12);
    // Appended after MakeExe has set the size fields, so the header does not count these bytes and
    // they become the overlay.
    overlay.insert(overlay.end(), tail.begin(), tail.end());
    Bytes truncated = MakeExe(Typical());
    // The header still promises 150512 bytes. The 149300 image bytes left still hold the highest
    // relocation, at 147460.
    truncated.resize(truncated.size() - 700);
    Bytes headerJunk = MakeExe(Typical());
    // MakeExe leaves these two bytes zero, so the rebuilt file matches only if they were kept from
    // the original header.
    headerJunk[0x1C] = 'X';   // linker bytes past the header's fields
    headerJunk[0x12] = 0x34;  // a checksum

    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"typical", MakeExe(Typical())},
        {"no relocations", MakeExe(noRelocations)},
        {"relocation table in no order", MakeExe(shuffled)},
        {"small header", MakeExe(smallHeader)},
        {"overlay", overlay},
        {"file shorter than its header says", truncated},
        {"bytes in the header", headerJunk},
    };
    for (const auto& c : cases) {
        for (const zarpack::Codec codec : {zarpack::Codec::Fast, zarpack::Codec::Best, zarpack::Codec::Compact}) {
            SCOPED_TRACE(std::string(c.name) + " codec " + std::to_string(static_cast<int>(codec)));
            const zarpack::Program original = Read(c.file);
            // With false as the second option just the named codec is used, as the check of
            // packed.codec confirms; true lets Pack choose among several.
            const zarpack::PackResult packed = zarpack::Pack(original, c.file.size(), {codec, false});
            ASSERT_FALSE(packed.file.empty()) << packed.why;
            EXPECT_EQ(packed.codec, codec);
            const zarpack::ReadResult back = zarpack::Unpack(packed.file);
            ASSERT_TRUE(back.program.has_value()) << back.why;
            EXPECT_EQ(zarpack::Compare(original, *back.program), "");
            EXPECT_EQ(back.program->image, original.image);
            EXPECT_EQ(back.program->relocations, original.relocations);
            // The packed program may ask for more memory than the original but not for less, so
            // these two are bounds while image and relocations must be equal.
            EXPECT_GE(back.program->minParagraphs, original.minParagraphs);
            EXPECT_GE(back.program->maxParagraphs, original.maxParagraphs);
            EXPECT_EQ(zarpack::FileOf(*back.program), c.file);
            // An overlay stays behind the packed image, where the packed header says
            // the image ends.
            if (!original.overlay.empty()) {
                // The size field counts pages of 512 bytes with the last one possibly partial,
                // where 0 means a full page. For example, 294 pages with 496 bytes in the last end
                // at 294 * 512 - 16 = 150512.
                const std::size_t lastPage = zarpack::Word(packed.file, 2);
                const std::size_t end = zarpack::Word(packed.file, 4) * 512u - (lastPage ? 512u - lastPage : 0);
                EXPECT_TRUE(
                    std::equal(tail.begin(), tail.end(), packed.file.begin() + static_cast<std::ptrdiff_t>(end)));
                // Nothing may follow the overlay, and nothing of it may be missing.
                EXPECT_EQ(end + tail.size(), packed.file.size());
            }
        }
    }
}

// The expander carries code for relocations only when the program has some, and the
// small program gets the small form of its codec's expander.
TEST(ProgramTest, ExpanderSizeFollowsWhatTheProgramNeeds) {
    ExeLayout small = Typical();
    small.image = zarpack_test::ProgramLike(30000, 9);
    // Moved down with the smaller image: 8000h = 32768 is still past its 30000 bytes.
    small.ss = 0x800;
    // The highest of these is byte 1023; the fifth, 0800:0010 at 32784, would already be outside
    // the image.
    small.relocations.resize(4);  // those within its image
    ExeLayout smallPlain = small;
    smallPlain.relocations.clear();
    ExeLayout none = Typical();
    none.relocations.clear();
    const struct {
        const char* name;
        ExeLayout layout;
        zarpack::Codec codec;
        bool relocations, smallForm;
    } cases[] = {
        {"fast, relocations", Typical(), zarpack::Codec::Fast, true, false},
        {"fast, none", none, zarpack::Codec::Fast, false, false},
        {"fast, small", small, zarpack::Codec::Fast, true, true},
        {"fast, small, none", smallPlain, zarpack::Codec::Fast, false, true},
        {"best, large", Typical(), zarpack::Codec::Best, true, false},
        {"best, large, none", none, zarpack::Codec::Best, false, false},
        {"best, small", small, zarpack::Codec::Best, true, true},
        {"best, small, none", smallPlain, zarpack::Codec::Best, false, true},
        {"compact", small, zarpack::Codec::Compact, true, false},
        {"compact, none", smallPlain, zarpack::Codec::Compact, false, false},
    };
    // The compact codec is listed with smallForm false even for the small image: only the other
    // two codecs switch to a small form here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeExe(c.layout);
        const zarpack::Program original = Read(file);
        const auto packed = zarpack::Pack(original, file.size(), {c.codec, false}).file;
        ASSERT_FALSE(packed.empty());
        const auto stub = zarpack::StubCode(c.codec, c.relocations, c.smallForm);
        // Ensures that the whole expander lies inside the file before std::equal reads that far.
        ASSERT_LE(StubStart(packed) + stub.size(), packed.size());
        // The bytes before kFieldsEnd hold values of the single program, such as its saved CS, so
        // only the code after them can match the template.
        EXPECT_TRUE(std::equal(stub.begin() + zarpack::kFieldsEnd, stub.end(),
                               packed.begin() + static_cast<std::ptrdiff_t>(StubStart(packed) + zarpack::kFieldsEnd)));
        const zarpack::ReadResult back = zarpack::Unpack(packed);
        ASSERT_TRUE(back.program.has_value()) << back.why;
        EXPECT_EQ(zarpack::Compare(original, *back.program), "");
    }
    EXPECT_LT(zarpack::StubCode(zarpack::Codec::Fast, false).size(),
              zarpack::StubCode(zarpack::Codec::Fast, true).size());
    // The small forms win even at a disadvantage: with relocation code they are still shorter than
    // the large forms without it. The same holds for the compact expander against the small
    // range-coded one.
    EXPECT_LT(zarpack::StubCode(zarpack::Codec::Best, true, true).size(),
              zarpack::StubCode(zarpack::Codec::Best, false, false).size());
    EXPECT_LT(zarpack::StubCode(zarpack::Codec::Fast, true, true).size(),
              zarpack::StubCode(zarpack::Codec::Fast, false, false).size());
    EXPECT_LT(zarpack::StubCode(zarpack::Codec::Compact, true).size(),
              zarpack::StubCode(zarpack::Codec::Best, false, true).size());
}

// --best keeps the smallest of the codecs it tries; the compact form only up to
// kCompactImage bytes of image and kCompactStream bytes of stream.
TEST(ProgramTest, BestKeepsTheSmallestOfTheCodecs) {
    ExeLayout small = Typical();
    small.image = zarpack_test::ProgramLike(12000, 4);
    small.ss = 0x400;
    small.relocations.resize(4);
    ExeLayout longStream = small;
    // Noise hardly compresses, so kCompactStream bytes of it alone bring the stream to about the
    // limit. The zeros behind it let the packed file still come out smaller than the original.
    longStream.image = zarpack_test::Noise(zarpack::kCompactStream, 6);
    longStream.image.resize(3 * zarpack::kCompactStream, 0);
    ExeLayout large = Typical();
    // One paragraph over the limit on the image.
    large.image = zarpack_test::ProgramLike(zarpack::kCompactImage + 16, 5);
    large.relocations.resize(4);
    const struct {
        const char* name;
        ExeLayout layout;
        bool compactTried;
        zarpack::Codec smallest;
    } cases[] = {{"typical", Typical(), false, zarpack::Codec::Best},
                 {"small", small, true, zarpack::Codec::Compact},
                 {"a stream over the compact form's limit", longStream, false, zarpack::Codec::Best},
                 {"an image over the compact form's limit", large, false, zarpack::Codec::Best}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeExe(c.layout);
        const zarpack::Program p = Read(file);
        // Starting from the original size, a codec counts only if it makes the file smaller; on a
        // tie the earlier one stays.
        std::size_t smallest = file.size();
        zarpack::Codec codec = zarpack::Codec::Fast;
        for (const zarpack::Codec k : {zarpack::Codec::Fast, zarpack::Codec::Best, zarpack::Codec::Compact}) {
            // The codec would pack such a program when asked for by name, but --best must not
            // consider it, so its size may not enter the expected minimum.
            if (k == zarpack::Codec::Compact && !c.compactTried) continue;
            const auto one = zarpack::Pack(p, file.size(), {k, false});
            ASSERT_FALSE(one.file.empty()) << one.why;
            // The comma joins both assignments into one statement, so size and codec change
            // together under the if.
            if (one.file.size() < smallest) smallest = one.file.size(), codec = k;
        }
        const auto both = zarpack::Pack(p, file.size(), {zarpack::Codec::Best, true});
        ASSERT_FALSE(both.file.empty());
        EXPECT_EQ(both.file.size(), smallest);
        EXPECT_EQ(both.codec, codec);
        // Pins the winner by name as well; without it a change in the test data could leave the
        // compact form never chosen and the test would still pass.
        EXPECT_EQ(codec, c.smallest);
    }
    // That stream is over the limit indeed.
    const Bytes file = MakeExe(longStream);
    // Asking for the codec by name gets round the limit, so the real stream length can be
    // measured.
    EXPECT_GT(zarpack::Pack(Read(file), file.size(), {zarpack::Codec::Compact, false}).stream, zarpack::kCompactStream);
}

TEST(ProgramTest, DamageToThePackedFileIsFound) {
    const Bytes file = MakeExe(Typical());
    const zarpack::Program original = Read(file);
    const Bytes packed = zarpack::Pack(original, file.size()).file;
    ASSERT_FALSE(packed.empty());
    // The first flag of the compressed image (a literal made a match), the high byte of
    // the saved CS, and what rebuilds the original header, behind the expander. (Some
    // single changes inside a stream are harmless: another offset into a run of zeros.)
    const std::size_t behind = StubStart(packed) + zarpack::StubCode(zarpack::Codec::Fast, true).size();
    // The position assumes that the default options select the fast codec in its large form with
    // relocation code, as Typical needs. If nothing followed the expander, the last damage below
    // would change no byte.
    ASSERT_LT(behind, packed.size());
    const struct {
        std::size_t from, to;
        // Flipped in each byte from `from` up to but not including `to`. Bit 0 of the high byte
        // changes the saved CS by 100h; 0xFF inverts everything behind the expander.
        std::uint8_t bits;
    } damage[] = {{33, 34, 0x80},
                  {StubStart(packed) + zarpack::kFieldCs + 1, StubStart(packed) + zarpack::kFieldCs + 2, 0x01},
                  {behind, packed.size(), 0xFF}};
    for (const auto& d : damage) {
        SCOPED_TRACE(d.from);
        Bytes bad = packed;
        for (std::size_t at = d.from; at < d.to; ++at) bad[at] ^= d.bits;
        const zarpack::ReadResult back = zarpack::Unpack(bad);
        // Either a refusal or a program that differs will do. The order matters: without a program
        // there is nothing to dereference.
        EXPECT_TRUE(!back.program || !zarpack::Compare(original, *back.program).empty());
    }
}

TEST(ProgramTest, UnfitFilesAreRefusedWithTheReason) {
    Bytes peFile = MakeExe(Typical());
    Bytes tail = {'P', 'E', 0, 0};
    // The signature goes at the end of the file, 150512 = 24BF0h, so the offset needs both words:
    // 4BF0h here and 2 at 3Eh.
    zarpack_test::Put16(peFile, 0x3C, static_cast<std::uint32_t>(peFile.size() & 0xFFFF));
    zarpack_test::Put16(peFile, 0x3E, static_cast<std::uint32_t>(peFile.size() >> 16));
    peFile.insert(peFile.end(), tail.begin(), tail.end());
    Bytes neFile = MakeExe(Typical());
    // 80h is free space in the header: the eight relocations take 40h to 5Fh.
    zarpack_test::Put16(neFile, 0x3C, 0x80);
    neFile[0x80] = 'N';
    neFile[0x81] = 'E';
    Bytes headerCut = MakeExe(Typical());
    // 256 bytes, half of the 512 that the header claims for itself.
    headerCut.resize(0x100);
    Bytes tableOutside = MakeExe(Typical());
    // The table would run from 496 to 496 + 8 * 4 = 528, past the 512-byte header.
    zarpack_test::Put16(tableOutside, 0x18, 0x1F0);
    ExeLayout outside = Typical();
    // 30000h = 196608 is beyond the 150000 bytes of image.
    outside.relocations.push_back({0x3000, 0});
    ExeLayout high = Typical();
    // Zero in both fields is the MZ way to ask for loading at the top of memory.
    high.minAlloc = high.maxAlloc = 0;
    ExeLayout huge = Typical();
    // 9000h paragraphs are 589824 bytes; with the image that makes 739824, over 640 KB.
    huge.minAlloc = 0x9000;

    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not an MZ executable"},
        {"MZ and nothing else", Bytes{'M', 'Z', 0, 0}, "not an MZ executable"},
        {"PE", peFile, "new-style (PE)"},
        {"NE", neFile, "new-style (NE)"},
        {"file ends inside the header", headerCut, "shorter than its header"},
        {"relocation table past the header", tableOutside, "relocation table outside the header"},
        {"relocation outside", MakeExe(outside), "relocation outside the load image"},
        {"loaded high", MakeExe(high), "loaded high"},
        {"too large", MakeExe(huge), "too large for conventional memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zarpack::ReadResult r = zarpack::ReadProgram(c.file);
        EXPECT_FALSE(r.program.has_value());
        // Only a part of the message is required, so its wording around that part may change.
        EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
    }
}

TEST(ProgramTest, PackedFilesAndIncompressibleOnesAreNotPacked) {
    const Bytes file = MakeExe(Typical());
    for (const zarpack::Codec codec : {zarpack::Codec::Fast, zarpack::Codec::Best}) {
        const Bytes packed = zarpack::Pack(Read(file), file.size(), {codec, false}).file;
        ASSERT_FALSE(packed.empty());
        // ReadProgram itself gives the refusal, so a packed file does not get as far as Pack.
        EXPECT_EQ(zarpack::ReadProgram(packed).why, "already packed by zarpack");
    }

    ExeLayout noise;
    noise.image = zarpack_test::Noise(3000, 4);
    // A 64-byte header instead of the usual 512 leaves little to save besides the noise, which
    // does not shrink.
    noise.headerParagraphs = 4;
    const Bytes noiseFile = MakeExe(noise);
    // Even the choice among codecs finds nothing smaller; an empty file together with a reason is
    // how Pack reports that.
    const zarpack::PackResult r = zarpack::Pack(Read(noiseFile), noiseFile.size(), {zarpack::Codec::Best, true});
    EXPECT_TRUE(r.file.empty());
    EXPECT_EQ(r.why, "packed result not smaller");
}

}  // namespace
