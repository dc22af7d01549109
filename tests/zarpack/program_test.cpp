#include <gtest/gtest.h>

#include <cstring>

#include "exe_fixture.h"
#include "tools/zarpack/mz.h"

namespace {

using zarpack_test::Bytes;
using zarpack_test::ExeLayout;
using zarpack_test::MakeExe;

ExeLayout Typical() {
    ExeLayout s;
    s.image = zarpack_test::ProgramLike(150000, 5);  // more than 64 KB, relocations far apart
    s.relocations = {{0, 0},        {0, 1},         {0x10, 0x20},   {0x10, 0x2FF},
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
    const zarpack::ReadResult r = zarpack::ReadProgram(file);
    EXPECT_TRUE(r.program.has_value()) << r.why;
    return r.program.value_or(zarpack::Program{});
}

TEST(ProgramTest, PackedProgramStartsAsTheOriginal) {
    const Bytes file = MakeExe(Typical());
    const zarpack::Program original = Read(file);
    ASSERT_EQ(original.relocations.front(), 0u);
    ASSERT_EQ(original.relocations.back(), 0x2400u * 16 + 4);
    const zarpack::PackResult packed = zarpack::Pack(original, file.size());
    ASSERT_FALSE(packed.file.empty()) << packed.why;
    const zarpack::ReadResult back = zarpack::Unpack(packed.file);
    ASSERT_TRUE(back.program.has_value()) << back.why;
    EXPECT_EQ(zarpack::Compare(original, *back.program), "");
    EXPECT_EQ(back.program->image, original.image);
    EXPECT_EQ(back.program->relocations, original.relocations);
    EXPECT_GE(back.program->minParagraphs, original.minParagraphs);
    EXPECT_GE(back.program->maxParagraphs, original.maxParagraphs);
}

TEST(ProgramTest, DamageToThePackedFileIsFound) {
    const Bytes file = MakeExe(Typical());
    const zarpack::Program original = Read(file);
    const Bytes packed = zarpack::Pack(original, file.size()).file;
    ASSERT_FALSE(packed.empty());
    // One byte in the middle of the compressed data, and the high byte of the saved CS.
    for (const std::size_t at : {packed.size() / 2, packed.size() - zarpack::StubCode().size() + 17}) {
        SCOPED_TRACE(at);
        Bytes bad = packed;
        bad[at] ^= 0x01;
        const zarpack::ReadResult back = zarpack::Unpack(bad);
        EXPECT_TRUE(!back.program || !zarpack::Compare(original, *back.program).empty());
    }
}

TEST(ProgramTest, UnfitFilesAreRefusedWithTheReason) {
    Bytes peFile = MakeExe(Typical());
    Bytes tail = {'P', 'E', 0, 0};
    zarpack_test::Put16(peFile, 0x3C, static_cast<std::uint32_t>(peFile.size() & 0xFFFF));
    zarpack_test::Put16(peFile, 0x3E, static_cast<std::uint32_t>(peFile.size() >> 16));
    peFile.insert(peFile.end(), tail.begin(), tail.end());
    Bytes neFile = MakeExe(Typical());
    zarpack_test::Put16(neFile, 0x3C, 0x80);
    neFile[0x80] = 'N';
    neFile[0x81] = 'E';
    Bytes overlay = MakeExe(Typical());
    overlay.push_back(0x55);
    Bytes truncated = MakeExe(Typical());
    truncated.pop_back();
    ExeLayout outside = Typical();
    outside.relocations.push_back({0x3000, 0});
    ExeLayout high = Typical();
    high.minAlloc = high.maxAlloc = 0;
    ExeLayout huge = Typical();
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
        {"overlay", overlay, "overlay"},
        {"truncated", truncated, "shorter than its header"},
        {"relocation outside", MakeExe(outside), "relocation outside the load image"},
        {"loaded high", MakeExe(high), "loaded high"},
        {"too large", MakeExe(huge), "too large for conventional memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zarpack::ReadResult r = zarpack::ReadProgram(c.file);
        EXPECT_FALSE(r.program.has_value());
        EXPECT_NE(r.why.find(c.why), std::string::npos) << r.why;
    }
}

TEST(ProgramTest, PackedFilesAndIncompressibleOnesAreNotPacked) {
    const Bytes file = MakeExe(Typical());
    const Bytes packed = zarpack::Pack(Read(file), file.size()).file;
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(zarpack::ReadProgram(packed).why, "already packed by zarpack");

    ExeLayout noise;
    noise.image = zarpack_test::Noise(3000, 4);
    noise.headerParagraphs = 4;
    const Bytes noiseFile = MakeExe(noise);
    const zarpack::PackResult r = zarpack::Pack(Read(noiseFile), noiseFile.size());
    EXPECT_TRUE(r.file.empty());
    EXPECT_EQ(r.why, "packed result not smaller");
}

}  // namespace
