/*
 * Walks the data once and lists, for the positions it searches, earlier places that begin with the
 * same bytes. The lists lie end to end in all_, and position p owns the entries from start_[p] up
 * to start_[p + 1]. A position enters the hash tables only after its own search, so a search meets
 * earlier positions only.
 */
#include "tools/zarpack/matches.h"

#include <algorithm>
#include <limits>

namespace zarpack {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

}  // namespace

MatchTable::MatchTable(std::span<const std::uint8_t> data, std::size_t maxLength, int chainDepth, int sameLength) {
    const std::size_t n = data.size();
    // head2 keeps the newest position of each exact byte pair, head3 that of each three-byte hash,
    // with prev leading to older ones. Different bytes can share a hash, so CommonLength has to
    // confirm a candidate.
    std::vector<std::uint32_t> head3(1u << 16, kNone), head2(1u << 16, kNone), prev(n, kNone);
    auto pair = [&](std::size_t pos) { return static_cast<std::uint32_t>(data[pos] | (data[pos + 1] << 8)); };
    auto hash3 = [&](std::size_t pos) {
        const std::uint32_t v =
            std::uint32_t{data[pos]} | std::uint32_t{data[pos + 1]} << 8 | std::uint32_t{data[pos + 2]} << 16;
        return (v * 2654435761u) >> 16;
    };
    auto insert = [&](std::size_t pos) {
        if (pos + 1 < n) head2[pair(pos)] = static_cast<std::uint32_t>(pos);
        if (pos + 2 < n) {
            const std::uint32_t h = hash3(pos);
            prev[pos] = head3[h];
            head3[h] = static_cast<std::uint32_t>(pos);
        }
    };

    start_.assign(n + 1, 0);
    all_.reserve(n);
    std::size_t skipTo = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
        start_[pos] = static_cast<std::uint32_t>(all_.size());
        if (pos < skipTo) {
            insert(pos);
            continue;
        }
        const std::size_t limit = std::min(maxLength, n - pos);
        const std::size_t first = all_.size();
        std::size_t best = 1;
        if (limit >= 2) {
            const std::uint32_t p2 = head2[pair(pos)];
            if (p2 != kNone) {
                best = CommonLength(&data[p2], &data[pos], limit);
                all_.push_back({static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(pos - p2)});
            }
        }
        if (limit >= 3) {
            std::uint32_t cand = head3[hash3(pos)];
            int ties = 0;
            // With best below limit, data[pos + best] stays inside the data. Skipped candidates
            // count towards chainDepth too.
            for (int depth = 0; cand != kNone && depth < chainDepth && best < limit; ++depth, cand = prev[cand]) {
                // Neither longer nor, when its last byte differs too, as long.
                if (data[cand + best] != data[pos + best] &&
                    (ties >= sameLength || data[cand + best - 1] != data[pos + best - 1]))
                    continue;
                const std::size_t len = CommonLength(&data[cand], &data[pos], limit);
                const auto offset = static_cast<std::uint32_t>(pos - cand);
                // The pair match found above may turn up in this chain again; the offset test
                // keeps it from being listed twice. ties carries on when best grows, so sameLength
                // bounds the whole position.
                if (len == best && len >= 2 && ties < sameLength && all_.back().offset != offset) {
                    all_.push_back({static_cast<std::uint32_t>(len), offset});
                    ++ties;
                }
                if (len <= best) continue;
                if (all_.size() > first && all_.back().offset == offset)
                    all_.back().length = static_cast<std::uint32_t>(len);
                else
                    all_.push_back({static_cast<std::uint32_t>(len), offset});
                best = len;
            }
        }
        // Positions inside a long match get empty lists but are still inserted for later searches.
        // In 1000 equal bytes position 1 matches 999 at offset 1; if that reaches kTakeWhole, the
        // rest is not searched.
        if (all_.size() > first && best >= kTakeWhole) skipTo = pos + best;
        insert(pos);
    }
    start_[n] = static_cast<std::uint32_t>(all_.size());
}

}  // namespace zarpack
