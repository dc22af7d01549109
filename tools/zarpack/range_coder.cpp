#include "tools/zarpack/range_coder.h"

namespace zarpack {

std::vector<std::uint8_t> RangeEncoder::Finish() {
    for (int k = 0; k < 3; ++k) ShiftLow();
    out_.erase(out_.begin());
    return std::move(out_);
}

// Moves low_'s top byte out once no carry can reach it any more; a run of FF bytes
// waits in pending_ until a carry or its end is known.
void RangeEncoder::ShiftLow() {
    if (low_ < 0xFF00u || low_ >= 0x10000u) {
        const auto carry = static_cast<std::uint8_t>(low_ >> 16);
        std::uint8_t temp = cache_;
        do {
            out_.push_back(static_cast<std::uint8_t>(temp + carry));
            temp = 0xFF;
        } while (--pending_ != 0);
        cache_ = static_cast<std::uint8_t>(low_ >> 8);
    }
    ++pending_;
    low_ = (low_ & 0xFFu) << 8;
}

}  // namespace zarpack
