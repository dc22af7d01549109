// The bit-tag codec: flag bits in 16-bit words read as they are needed, literals and
// offset low bytes as whole bytes between them.
#include <algorithm>
#include <limits>
#include <vector>

#include "tools/zarpack/codecs.h"

namespace zarpack {
namespace {

// The end mark: the largest x, an offset one past kFastMaxOffset.
constexpr std::uint32_t kEndX = 2 * (kFastMaxOffset + 1) - 1;
// Parse and ExpandFastInPlace must start from the same last offset, or a repeat coded before the
// first match would copy from the wrong place.
constexpr std::uint32_t kFirstRep = 1;

// v must not be 0, for which __builtin_clz is undefined. For 5 it gives 32 - 29 = 3.
int BitLength(std::uint32_t v) { return 32 - __builtin_clz(v); }
// Bits of a gamma number (v >= 2).
std::uint32_t GammaBits(std::uint32_t v) { return 2 * static_cast<std::uint32_t>(BitLength(v) - 1); }

// The count as coded: one less beyond kFastLongOffset.
std::uint32_t CodedCount(std::uint32_t count, std::uint32_t offset) {
    return count - (offset > kFastLongOffset ? 1 : 0);
}
bool Long(std::uint32_t coded) { return coded >= 4; }
// Bits of the count after LONG.
std::uint32_t CountBits(std::uint32_t coded) { return coded < 4 ? 1 : coded < 6 ? 2 : 1 + GammaBits(coded - 4); }

// Offset 16 with a long count gives (15 << 1) | 1 = 31. Offset 0xFFFF gives 0x1FFFD at most, so no
// match can be taken for kEndX, 0x1FFFF.
std::uint32_t MatchX(std::uint32_t offset, bool isLong) { return ((offset - 1) << 1) | (isLong ? 1 : 0); }

struct Step {
    std::uint32_t length = 1;  // 1: a literal
    std::uint32_t offset = 0;
    bool rep = false;
};

class BitWriter {
public:
    void Bit(int b) {
        if (left_ == 0) {
            // The word's two bytes are reserved when its first bit is due, because the expander
            // fetches a word at that same moment. Whole bytes written while the word fills land
            // after it, where the expander's read position will be.
            word_ = out_.size();
            out_.insert(out_.end(), {0, 0});
            left_ = 16;
        }
        --left_;
        // Bits fill the word from the top. It is stored low byte first, so bits 15 to 8 belong to
        // the second byte.
        if (b) out_[word_ + (left_ >= 8 ? 1 : 0)] |= static_cast<std::uint8_t>(1u << (left_ & 7));
    }
    // Writes each bit below the leading one, followed by 1 if it was the last and 0 if more come:
    // 5, binary 101, becomes 0 0 1 1. A v of 1 would write nothing, which the expander cannot
    // read, so v starts at 2.
    void Gamma(std::uint32_t v) {
        for (int k = BitLength(v) - 2; k >= 0; --k) {
            Bit(static_cast<int>((v >> k) & 1));
            Bit(k == 0 ? 1 : 0);
        }
    }
    void Byte(std::uint8_t b) { out_.push_back(b); }
    std::size_t Size() const { return out_.size(); }
    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t word_ = 0;
    int left_ = 0;
};

void WriteMatch(BitWriter& w, std::uint32_t offset, std::uint32_t count, bool rep) {
    const std::uint32_t coded = CodedCount(count, offset);
    w.Bit(0);
    if (rep) {
        // Gamma 2 marks a repeat. A new offset adds 3 to the high part of x, so its gamma number
        // is never below 3.
        w.Gamma(2);
        w.Bit(Long(coded));
    } else {
        const std::uint32_t x = MatchX(offset, Long(coded));
        w.Gamma((x >> 8) + 3);
        w.Byte(static_cast<std::uint8_t>(x & 0xFF));
    }
    if (!Long(coded)) {
        w.Bit(static_cast<int>(coded - 2));
    } else if (coded < 6) {
        w.Bit(1);
        w.Bit(static_cast<int>(coded - 4));
    } else {
        w.Bit(0);
        w.Gamma(coded - 4);
    }
}

// Keeps the coded count at 2 or more on both sides of kFastLongOffset, so that `coded - 2` in
// WriteMatch cannot wrap.
std::uint32_t MinCount(std::uint32_t offset) { return offset > kFastLongOffset ? 3 : 2; }

// Must agree with WriteMatch bit for bit, or Parse weighs steps wrongly. Offset 16, count 4: flag
// 1, gamma of 3 takes 2, low byte 8, count 2, in all 13 bits against 36 for four literals.
std::uint32_t MatchBits(std::uint32_t offset, std::uint32_t count) {
    const std::uint32_t coded = CodedCount(count, offset);
    return 1 + GammaBits((MatchX(offset, Long(coded)) >> 8) + 3) + 8 + CountBits(coded);
}
std::uint32_t RepBits(std::uint32_t offset, std::uint32_t count) {
    return 1 + 2 + 1 + CountBits(CodedCount(count, offset));
}

// Finds a cheap series of steps by a forward pass: price[i] is the fewest bits found to reach i,
// via[i] the step that got there and repAt[i] the last offset it leaves. Only one way is kept per
// position, so a dearer way with a more useful last offset is lost.
std::vector<Step> Parse(std::span<const std::uint8_t> data, const MatchTable& table) {
    const std::size_t n = data.size();
    constexpr std::uint32_t kInf = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> price(n + 1, kInf), repAt(n + 1, kFirstRep);
    std::vector<Step> via(n + 1);
    price[0] = 0;
    auto relax = [&](std::size_t from, const Step& s, std::uint32_t bits) {
        const std::uint32_t p = price[from] + bits;
        const std::size_t to = from + s.length;
        if (p < price[to]) {
            price[to] = p;
            via[to] = s;
            repAt[to] = s.length == 1 ? repAt[from] : s.offset;
        }
    };
    for (std::size_t i = 0; i < n;) {
        relax(i, Step{1, 0, false}, 9);
        const std::size_t limit = std::min<std::size_t>(kFastMaxMatch, n - i);
        const std::uint32_t rep = repAt[i];
        const std::size_t repLen = rep <= i ? CommonLength(&data[i - rep], &data[i], limit) : 0;
        const std::span<const Match> found = table.At(i);
        std::size_t matchLen = 0, matchOff = 0;
        for (const Match& m : found) {
            if (m.offset > kFastMaxOffset) break;
            matchLen = std::min<std::size_t>(m.length, limit);
            matchOff = m.offset;
        }
        // A long enough copy is taken without weighing shorter ones, and the positions inside it
        // are skipped. On a tie the repeat wins, as it codes no offset.
        if (std::max(repLen, matchLen) >= kTakeWhole) {
            const bool useRep = repLen >= matchLen;
            const auto len = static_cast<std::uint32_t>(useRep ? repLen : matchLen);
            const auto off = static_cast<std::uint32_t>(useRep ? rep : matchOff);
            relax(i, Step{len, off, useRep}, useRep ? RepBits(off, len) : MatchBits(off, len));
            i += len;
            continue;
        }
        for (std::uint32_t len = MinCount(rep); len <= repLen; ++len) relax(i, Step{len, rep, true}, RepBits(rep, len));
        // `len` carries over from match to match, so each length is priced with the first match in
        // the list that reaches it.
        std::uint32_t len = 2;
        for (const Match& m : found) {
            if (m.offset > kFastMaxOffset) break;
            const auto reach = static_cast<std::uint32_t>(std::min<std::size_t>(m.length, limit));
            len = std::max(len, MinCount(m.offset));
            for (; len <= reach; ++len) relax(i, Step{len, m.offset, false}, MatchBits(m.offset, len));
        }
        ++i;
    }
    std::vector<Step> steps;
    // via[] leads only backwards, so the steps are gathered from the end and then reversed.
    for (std::size_t at = n; at > 0; at -= via[at].length) steps.push_back(via[at]);
    std::reverse(steps.begin(), steps.end());
    return steps;
}

}  // namespace

Encoded CompressFast(std::span<const std::uint8_t> data, const MatchTable& table) {
    Encoded result;
    BitWriter w;
    std::size_t produced = 0;
    for (const Step& s : Parse(data, table)) {
        if (s.length == 1 && s.offset == 0) {
            w.Bit(1);
            w.Byte(data[produced]);
        } else {
            WriteMatch(w, s.offset, s.length, s.rep);
        }
        produced += s.length;
        // The writer's size equals what the expander has read after this step, so the margin is
        // the furthest the output gets ahead of its input. Expanding in place needs the stream to
        // start at least that far above the output.
        if (produced > w.Size()) result.margin = std::max(result.margin, produced - w.Size());
    }
    w.Bit(0);
    w.Gamma((kEndX >> 8) + 3);
    w.Byte(kEndX & 0xFF);
    result.stream = w.Take();
    return result;
}

// Expands the stream at mem[in] to the start of mem and returns the size produced, or nullopt when
// the stream is damaged or exceeds `limit`. `limit` must not exceed mem.size(), since writes are
// checked against `limit` alone.
std::optional<std::size_t> ExpandFastInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                             std::size_t* consumed) {
    std::size_t pos = in, out = 0;
    std::uint32_t bits = 0;  // the word being read, a 1 below its last bit
    bool ok = true;
    auto byte = [&]() -> std::uint32_t {
        if (pos >= mem.size()) {
            ok = false;
            return 0;
        }
        return mem[pos++];
    };
    auto bit = [&]() -> std::uint32_t {
        bits = (bits << 1) & 0x1FFFF;
        // Once the marker 1 has moved up to bit 16, the low 16 bits are 0 and the word is used up.
        // The initial 0 looks the same, so the first call loads a word too.
        if ((bits & 0xFFFF) == 0) {
            const std::uint32_t lo = byte(), hi = byte();
            bits = (((lo | (hi << 8)) << 1) | 1);
        }
        return bits >> 16;
    };
    auto gamma = [&]() {
        std::uint32_t v = 1;
        do {
            v = 2 * v + bit();
            if (v > 0xFFFF) ok = false;
        } while (ok && !bit());
        return v;
    };
    std::uint32_t rep = kFirstRep;
    while (ok) {
        if (bit()) {
            if (out >= limit || pos >= mem.size()) return std::nullopt;
            mem[out++] = mem[pos++];
            continue;
        }
        const std::uint32_t v = gamma();
        bool isLong = false;
        std::uint32_t offset = rep;
        if (v == 2) {
            isLong = bit() != 0;
        } else {
            // v is at least 3 here, so the subtraction cannot wrap. A larger high part would put x
            // beyond kEndX.
            if (v - 3 > 0x1FF) return std::nullopt;
            const std::uint32_t x = ((v - 3) << 8) | byte();
            if (x == kEndX) {
                if (!ok) return std::nullopt;
                if (consumed) *consumed = pos - in;
                return out;
            }
            isLong = (x & 1) != 0;
            offset = rep = (x >> 1) + 1;
        }
        std::uint32_t count = 0;
        if (!isLong) {
            count = 2 + bit();
        } else if (bit()) {
            count = 4 + bit();
        } else {
            count = gamma() + 4;
        }
        if (offset > kFastLongOffset) ++count;
        if (!ok || offset > out || count > kFastMaxMatch + 1 || out + count > limit) return std::nullopt;
        // Copies upwards one byte at a time, because source and target may overlap: offset 1 with
        // count 5 repeats the last byte five times.
        for (std::uint32_t k = 0; k < count; ++k, ++out) mem[out] = mem[out - offset];
    }
    return std::nullopt;
}

}  // namespace zarpack
