// Compress and Expand: each codec's coder, chosen by the caller, over the matches found
// once for the data.
#include "tools/zarpack/lz.h"

#include <algorithm>
#include <vector>

#include "tools/zarpack/codecs.h"
#include "tools/zarpack/matches.h"

namespace zarpack {

Encoded Compress(std::span<const std::uint8_t> data, Codec codec) {
    // Compact parses over the same table settings as Best; only Fast passes a limit of its own for
    // further matches of equal length.
    const MatchTable table = codec == Codec::Fast ? MatchTable(data, kMaxMatch, kFastChainDepth, kFastSameLength)
                                                  : MatchTable(data, kMaxMatch, kBestChainDepth);
    if (codec == Codec::Compact) return CompressCompact(data, table);
    return codec == Codec::Fast ? CompressFast(data, table) : CompressBest(data, table);
}

std::optional<std::size_t> ExpandInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit, Codec codec,
                                         std::size_t* consumed) {
    // Both bounds are checked before a coder indexes mem. in may lie below limit, since output may
    // take the place of input already read.
    if (in > mem.size() || limit > mem.size()) return std::nullopt;
    if (codec == Codec::Compact) return ExpandCompactInPlace(mem, in, limit, consumed);
    return codec == Codec::Fast ? ExpandFastInPlace(mem, in, limit, consumed)
                                : ExpandBestInPlace(mem, in, limit, consumed);
}

std::optional<std::vector<std::uint8_t>> Expand(std::span<const std::uint8_t> stream, std::size_t limit, Codec codec,
                                                std::size_t* consumed) {
    // The stream sits just above the room for the output, so output within limit cannot reach it
    // and Encoded::margin plays no part: limit 100 and a 40-byte stream make 140 bytes, read from
    // 100.
    std::vector<std::uint8_t> mem(limit + stream.size());
    std::copy(stream.begin(), stream.end(), mem.begin() + static_cast<std::ptrdiff_t>(limit));
    const auto produced = ExpandInPlace(mem, limit, limit, codec, consumed);
    if (!produced) return std::nullopt;
    // Cuts off the unused room and the stream above it.
    mem.resize(*produced);
    return mem;
}

}  // namespace zarpack
