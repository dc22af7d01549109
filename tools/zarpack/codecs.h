// The two codecs behind Compress and ExpandInPlace (lz.h): the bit-tag codec (fast.cpp)
// and the range-coded ones of --best (best.cpp, and compact.cpp for small programs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tools/zarpack/lz.h"
#include "tools/zarpack/matches.h"

namespace zarpack {

// Search depth of the match finder for each codec: with the last offsets its parse tells
// apart, the bit-tag code gains from the far end of long chains too.
inline constexpr int kFastChainDepth = 256;
// Farther matches of a length found already that the bit-tag parse weighs too (they
// leave another last offset), and the last offsets it tells apart at each position.
inline constexpr int kFastSameLength = 8;
inline constexpr std::size_t kFastWays = 8;
inline constexpr int kBestChainDepth = 256;

Encoded CompressFast(std::span<const std::uint8_t> data, const MatchTable& table);
Encoded CompressBest(std::span<const std::uint8_t> data, const MatchTable& table);
Encoded CompressCompact(std::span<const std::uint8_t> data, const MatchTable& table);
std::optional<std::size_t> ExpandFastInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                             std::size_t* consumed);
std::optional<std::size_t> ExpandBestInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                             std::size_t* consumed);
std::optional<std::size_t> ExpandCompactInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                                std::size_t* consumed);

}  // namespace zarpack
