#include <gtest/gtest.h>

#include <set>

#include "exe_fixture.h"
#include "tools/zarpack/lz.h"

namespace {

using zarpack_test::Bytes;

Bytes Repeat(const Bytes& part, int times) {
    Bytes b;
    for (int k = 0; k < times; ++k) b.insert(b.end(), part.begin(), part.end());
    return b;
}

// Copies of one record, each with one byte set to the byte before it. A near-byte step
// there is cheap but drops the last offset that the repeat after it needs, so the --best
// parse keeps a dearer way into that position: its steps must chain back through it.
Bytes ChangedRecords(std::size_t size, int copies) {
    const Bytes record = zarpack_test::Noise(size, 13);
    Bytes b;
    for (int k = 0; k < copies; ++k) {
        b.insert(b.end(), record.begin(), record.end());
        const std::size_t at = b.size() - size + 1 + (static_cast<std::size_t>(k) * 37) % (size - 1);
        b[at] = b[at - 1];
    }
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

struct Case {
    const char* name;
    Bytes data;
};

std::vector<Case> Cases() {
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one zero", {0}},
        {"zeros longer than the longest match", Bytes(3 * zarpack::kMaxMatch + 17, 0)},
        {"noise", zarpack_test::Noise(40000, 7)},
        {"program-like", zarpack_test::ProgramLike(60000, 3)},
        // Repeats from 33 KB and from 300 KB back: the longer minimum lengths and offsets
        // whose high part needs many gamma bits.
        {"repeat from far back", Repeat(zarpack_test::Noise(33000, 9), 3)},
        {"beyond 64 KB", Concat({zarpack_test::Noise(300000, 11), zarpack_test::Noise(5000, 11)})},
        {"byte pairs and near bytes", Repeat({1, 2, 1, 3, 1, 2, 5, 0, 0, 5}, 500)},
        {"records with one byte changed", ChangedRecords(300, 60)},
        {"period 127 and 128",
         Concat({Repeat(zarpack_test::Noise(127, 5), 40), Repeat(zarpack_test::Noise(128, 6), 40)})},
    };
}

constexpr zarpack::Codec kCodecs[] = {zarpack::Codec::Fast, zarpack::Codec::Best, zarpack::Codec::Compact};
const char* Name(zarpack::Codec c) {
    return c == zarpack::Codec::Fast ? "fast" : c == zarpack::Codec::Best ? "best" : "compact";
}

TEST(CodecTest, EveryKindOfDataExpandsToItself) {
    for (const zarpack::Codec codec : kCodecs) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(Name(codec)) + ": " + c.name);
            const zarpack::Encoded enc = zarpack::Compress(c.data, codec);
            std::size_t consumed = 0;
            const auto back = zarpack::Expand(enc.stream, c.data.size(), codec, &consumed);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, c.data);
            EXPECT_EQ(consumed, enc.stream.size());
        }
    }
}

// The expander works in one memory: input placed `margin` bytes up must survive the
// output that grows over it.
TEST(CodecTest, MarginKeepsTheInputAheadOfTheOutput) {
    for (const zarpack::Codec codec : kCodecs) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(Name(codec)) + ": " + c.name);
            const zarpack::Encoded enc = zarpack::Compress(c.data, codec);
            Bytes mem(enc.margin + enc.stream.size() + c.data.size(), 0xEE);
            std::copy(enc.stream.begin(), enc.stream.end(), mem.begin() + static_cast<std::ptrdiff_t>(enc.margin));
            const auto produced = zarpack::ExpandInPlace(mem, enc.margin, mem.size(), codec);
            ASSERT_TRUE(produced.has_value());
            ASSERT_EQ(*produced, c.data.size());
            EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), mem.begin()));
        }
    }
}

// The range-coded stream stores offset low bytes and gamma bits whole, or codes them
// where that pays: its first byte says which. Both forms must occur among the cases
// above, so that both are expanded there.
TEST(CodecTest, BestStreamsComeInBothForms) {
    std::set<int> forms;
    for (const Case& c : Cases()) {
        const zarpack::Encoded enc = zarpack::Compress(c.data, zarpack::Codec::Best);
        ASSERT_FALSE(enc.stream.empty());
        forms.insert(enc.stream[0]);
    }
    EXPECT_EQ(forms, (std::set<int>{0, static_cast<int>(zarpack::kBestCoded)}));
}

TEST(CodecTest, DamagedStreamsAreRejected) {
    const Bytes data = zarpack_test::ProgramLike(4000, 2);
    for (const zarpack::Codec codec : kCodecs) {
        SCOPED_TRACE(Name(codec));
        const Bytes stream = zarpack::Compress(data, codec).stream;
        // Cut short: the end mark is missing.
        EXPECT_FALSE(zarpack::Expand(Bytes(stream.begin(), stream.end() - 3), data.size(), codec).has_value());
        // Output limit below the real size.
        EXPECT_FALSE(zarpack::Expand(stream, data.size() - 1, codec).has_value());
        // A changed byte inside the stream: refused, or at least not the data.
        Bytes changed = stream;
        changed[changed.size() / 2] ^= 0x10;
        const auto back = zarpack::Expand(changed, data.size(), codec);
        EXPECT_TRUE(!back || *back != data);
    }
}

}  // namespace
