// The binary range coder both range-coded codecs share, in the 8086 expanders' exact
// arithmetic: 16-bit probabilities of a 0 that adapt by a fixed shift, a range kept as
// the range less one, and bytes brought in or out one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zarpack {

// Adaptive probability that the next bit is 0, in 1/65536, per context: each bit seen
// moves it 2^-shift of the way towards that bit.
struct AdaptiveModel {
    AdaptiveModel(std::size_t contexts, std::uint32_t shift) : p(contexts, 0x8000), shift_(shift) {}
    void Update(std::uint32_t ctx, std::uint32_t bit) {
        const std::uint32_t v = p[ctx];
        p[ctx] = static_cast<std::uint16_t>(bit ? v - (v >> shift_) : v + ((0x10000 - v) >> shift_));
    }

    std::vector<std::uint16_t> p;

private:
    std::uint32_t shift_;
};

// The low `bits` bits of v, highest first, into bit(ctx, value): each bit's context is
// its node in a binary tree at base, whose root is node `start`.
template <class Sink>
void Tree(Sink& bit, std::uint32_t base, std::uint32_t v, int bits, std::uint32_t start = 1) {
    std::uint32_t m = start;
    for (int k = bits - 1; k >= 0; --k) {
        const std::uint32_t b = (v >> k) & 1;
        bit(base + m, b);
        m = 2 * m + b;
    }
}

// range_ holds the range less one, so that the share of a 0, (range_ * p >> 16) + 1,
// lies in 1..range_ for every probability and the decoder gets it from one multiply.
// The range is brought back above 255 a byte at a time.
class RangeEncoder {
public:
    void Bit(AdaptiveModel& m, std::uint32_t ctx, std::uint32_t bit) {
        const std::uint32_t bound = ((range_ * m.p[ctx]) >> 16) + 1;
        if (bit) {
            low_ += bound;
            range_ -= bound;
        } else {
            range_ = bound - 1;
        }
        m.Update(ctx, bit);
        while (range_ < 0x100) {
            range_ = (range_ << 8) | 0xFF;
            ShiftLow();
            ++shifts_;
        }
    }
    // Code bytes the decoder has taken so far: two to start, one per shift.
    std::size_t Taken() const { return 2 + shifts_; }
    // The code, flushed. The first byte out is always 0 (the code starts below 1), so it
    // is left off; the decoder starts with the byte after it.
    std::vector<std::uint8_t> Finish();

private:
    void ShiftLow();

    std::uint32_t low_ = 0, range_ = 0xFFFF;
    std::uint8_t cache_ = 0;
    std::uint64_t pending_ = 1;
    std::size_t shifts_ = 0;
    std::vector<std::uint8_t> out_;
};

// Reads a code the way the expanders do, from bytes it may share with values stored
// whole (Byte). Reading past the end gives 0s and clears Ok.
class RangeDecoder {
public:
    explicit RangeDecoder(std::span<const std::uint8_t> in) : in_(in) {}
    // Takes the code's first two bytes.
    void Start() {
        code_ = Byte() << 8;
        code_ |= Byte();
    }
    std::uint32_t Bit(AdaptiveModel& m, std::uint32_t ctx) {
        const std::uint32_t below = (range_ * m.p[ctx]) >> 16;
        std::uint32_t bit = 0;
        if (code_ <= below) {
            range_ = below;
        } else {
            code_ -= below + 1;
            range_ -= below + 1;
            bit = 1;
        }
        m.Update(ctx, bit);
        while (range_ < 0x100) {
            range_ = (range_ << 8) | 0xFF;
            code_ = ((code_ << 8) | Byte()) & 0xFFFF;
        }
        return bit;
    }
    // A value coded with Tree.
    std::uint32_t Tree(AdaptiveModel& m, std::uint32_t base, int bits, std::uint32_t start = 1) {
        std::uint32_t node = start;
        for (int k = 0; k < bits; ++k) node = 2 * node + Bit(m, base + node);
        return node - (start << bits);
    }
    std::uint32_t Byte() {
        if (pos_ >= in_.size()) {
            ok_ = false;
            return 0;
        }
        return in_[pos_++];
    }
    bool Ok() const { return ok_; }
    std::size_t Pos() const { return pos_; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint32_t range_ = 0xFFFF, code_ = 0;
    bool ok_ = true;
};

}  // namespace zarpack
