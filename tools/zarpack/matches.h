// Earlier occurrences of the data at every position, found once and shared by every
// parse pass and both codecs (their prices differ; the matches do not).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zarpack {

struct Match {
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
};

// Lengths from this on are taken as they are, without weighing the positions they
// cover; the table lists no matches inside them.
inline constexpr std::size_t kTakeWhole = 256;

class MatchTable {
public:
    // Offsets grow with the lengths; matches reach at most maxLength bytes. Up to
    // sameLength farther matches of a length found already are listed too, in all.
    MatchTable(std::span<const std::uint8_t> data, std::size_t maxLength, int chainDepth, int sameLength = 0);

    // For each length, the nearest earlier position that matches that far, and after it
    // the farther ones of the same length kept: offsets grow along the list, lengths
    // never shrink.
    std::span<const Match> At(std::size_t pos) const {
        return {all_.data() + start_[pos], all_.data() + start_[pos + 1]};
    }

private:
    std::vector<std::uint32_t> start_;
    std::vector<Match> all_;
};

inline std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace zarpack
