// The compact range-coded codec of --best for small programs: literals, matches and
// repeats of the last offset, every bit coded with an adaptive binary range coder over
// few contexts, so that its expander stays small. Each parse pass is optimal for the bit
// prices the pass before paid.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tools/zarpack/codecs.h"
#include "tools/zarpack/layout.h"
#include "tools/zarpack/range_coder.h"

namespace zarpack {
namespace {

constexpr std::uint32_t kLitTrees = 256u >> kCompactLitShift;
// Offsets up to this; one more (its low part all ones) ends the stream.
constexpr std::uint32_t kMaxOffset = 0xFFFF;
constexpr std::uint32_t kEndOffset = kMaxOffset + 1;
// Gamma numbers the families hold: the offset high part up to 256, lengths to 16 bits.
constexpr std::uint32_t kGammaMostBits[] = {9, 17, 17};
constexpr int kPasses = 6;
// Steps are weighed at every length up to this, beyond it only whole.
constexpr std::size_t kEveryLength = 24;
constexpr std::size_t kWays = 4;

std::uint32_t MinLength(std::uint32_t offset) { return offset >= kCompactLongOffset ? 3 : 2; }
std::uint32_t FlagCtx(bool afterMatch) { return kCompactCtxFlag + (afterMatch ? 1 : 0); }
std::uint32_t RepCtx(bool afterMatch) { return kCompactCtxFlag + 2 + (afterMatch ? 1 : 0); }
std::uint32_t LitTree(std::uint8_t prev) { return kCompactCtxLit + 256 * (prev >> kCompactLitShift); }

struct Step {
    std::uint32_t length = 1;  // 1 and offset 0: a literal
    std::uint32_t offset = 0;  // the last offset again when rep
    bool rep = false;
};

// Every coded bit of a step, in the expander's order, into bit(ctx, value).
template <class Sink>
void Gamma(Sink& bit, std::uint32_t base, std::uint32_t v) {
    std::uint32_t at = base;
    for (int k = 30 - __builtin_clz(v); k >= 0; --k, at += 2) {
        bit(at, 1);
        bit(at + 1, (v >> k) & 1);
    }
    bit(at, 0);
}
template <class Sink>
void StepBits(Sink& bit, const Step& s, std::uint8_t literal, std::uint8_t prev, bool afterMatch) {
    if (s.offset == 0) {
        bit(FlagCtx(afterMatch), 0);
        Tree(bit, LitTree(prev), literal, 8);
        return;
    }
    bit(FlagCtx(afterMatch), 1);
    bit(RepCtx(afterMatch), s.rep ? 1 : 0);
    if (s.rep) {
        Gamma(bit, kCompactCtxGr, s.length);
        return;
    }
    const std::uint32_t o = s.offset - 1;
    Gamma(bit, kCompactCtxGo, (o >> 8) + 1);
    Tree(bit, kCompactCtxOffLo, o & 0xFF, 8);
    if (s.offset != kEndOffset) Gamma(bit, kCompactCtxGl, s.length - MinLength(s.offset) + 1);
}

// The contexts' probabilities as the expander keeps them.
struct Model : AdaptiveModel {
    Model() : AdaptiveModel(kCompactContexts, kCompactAdaptShift) {}
};

// Replays steps: each one's bits with the byte it starts at, the byte before and the
// state it starts in.
template <class Sink>
void Replay(std::span<const std::uint8_t> data, const std::vector<Step>& steps, Sink& bit) {
    std::size_t at = 0;
    bool afterMatch = false;
    for (const Step& s : steps) {
        StepBits(bit, s, at < data.size() ? data[at] : 0, at ? data[at - 1] : 0, afterMatch);
        at += s.offset ? s.length : 1;
        afterMatch = s.offset != 0;
    }
}

const Step kEnd{2, kEndOffset, false};

Encoded Encode(std::span<const std::uint8_t> data, std::vector<Step> steps) {
    Encoded result;
    Model model;
    RangeEncoder enc;
    std::size_t produced = 0;
    auto bit = [&](std::uint32_t ctx, std::uint32_t b) { enc.Bit(model, ctx, b); };
    bool afterMatch = false;
    steps.push_back(kEnd);
    for (const Step& s : steps) {
        StepBits(bit, s, produced < data.size() ? data[produced] : 0, produced ? data[produced - 1] : 0, afterMatch);
        if (s.offset != kEndOffset) produced += s.offset ? s.length : 1;
        afterMatch = s.offset != 0;
        if (produced > enc.Taken()) result.margin = std::max(result.margin, produced - enc.Taken());
    }
    result.stream = enc.Finish();
    // The expander reads no further than this.
    result.stream.resize(std::min(result.stream.size(), enc.Taken()));
    return result;
}

// Prices in 1/64 bit, from what each context's 0s and 1s cost in the previous pass.
class Prices {
public:
    explicit Prices(const std::vector<std::array<double, 2>>& bits) {
        for (std::size_t c = 0; c < kCompactContexts; ++c)
            for (std::size_t b = 0; b < 2; ++b)
                cost_[c][b] = static_cast<std::uint32_t>(std::clamp(bits[c][b], 0.0, 16.0) * 64 + 0.5);
        for (std::uint32_t v = 0; v < 256; ++v) {
            for (std::uint32_t t = 0; t < kLitTrees; ++t) lit_[t][v] = TreeCost(kCompactCtxLit + 256 * t, v);
            offLo_[v] = TreeCost(kCompactCtxOffLo, v);
        }
        for (std::uint32_t v = 1; v <= 256; ++v) go_[v] = GammaCost(kCompactCtxGo, v);
        for (std::uint32_t v = 1; v < kTable; ++v)
            gl_[v] = GammaCost(kCompactCtxGl, v), gr_[v] = GammaCost(kCompactCtxGr, v);
    }
    std::uint32_t Literal(std::uint8_t literal, std::uint8_t prev, bool afterMatch) const {
        return cost_[FlagCtx(afterMatch)][0] + lit_[prev >> kCompactLitShift][literal];
    }
    // The flags of a match or a repeat.
    std::uint32_t Copy(bool afterMatch, bool rep) const {
        return cost_[FlagCtx(afterMatch)][1] + cost_[RepCtx(afterMatch)][rep ? 1 : 0];
    }
    std::uint32_t Offset(std::uint32_t offset) const {
        return go_[((offset - 1) >> 8) + 1] + offLo_[(offset - 1) & 0xFF];
    }
    std::uint32_t Length(std::uint32_t length, std::uint32_t offset) const {
        const std::uint32_t v = length - MinLength(offset) + 1;
        return v < kTable ? gl_[v] : GammaCost(kCompactCtxGl, v);
    }
    std::uint32_t RepLength(std::uint32_t length) const {
        return length < kTable ? gr_[length] : GammaCost(kCompactCtxGr, length);
    }

private:
    static constexpr std::uint32_t kTable = 1024;
    std::uint32_t TreeCost(std::uint32_t base, std::uint32_t v) const {
        std::uint32_t total = 0;
        auto bit = [&](std::uint32_t ctx, std::uint32_t b) { total += cost_[ctx][b]; };
        Tree(bit, base, v, 8);
        return total;
    }
    std::uint32_t GammaCost(std::uint32_t base, std::uint32_t v) const {
        std::uint32_t total = 0;
        auto bit = [&](std::uint32_t ctx, std::uint32_t b) { total += cost_[ctx][b]; };
        Gamma(bit, base, v);
        return total;
    }

    std::uint32_t cost_[kCompactContexts][2];
    std::uint32_t lit_[kLitTrees][256], offLo_[256], go_[257], gl_[kTable], gr_[kTable];
};

// What the adaptive coder paid per context and bit when it coded `steps`; without
// steps, one bit each.
std::vector<std::array<double, 2>> PaidBits(std::span<const std::uint8_t> data, const std::vector<Step>* steps) {
    std::vector<std::array<double, 2>> bits(kCompactContexts, {1.0, 1.0});
    if (!steps) return bits;
    std::vector<std::array<double, 2>> paid(kCompactContexts, {0, 0}), n(kCompactContexts, {0, 0});
    Model model;
    auto bit = [&](std::uint32_t ctx, std::uint32_t b) {
        const double p0 = model.p[ctx] / 65536.0;
        paid[ctx][b] += -std::log2(b ? 1 - p0 : p0);
        n[ctx][b] += 1;
        model.Update(ctx, b);
    };
    Replay(data, *steps, bit);
    // Seldom seen: towards the frequencies, with a little weight for what was not seen.
    constexpr double kCountedWeight = 2;
    for (std::size_t c = 0; c < kCompactContexts; ++c) {
        const double all = n[c][0] + n[c][1] + 0.8;
        for (std::size_t b = 0; b < 2; ++b) {
            const double counted = -std::log2((n[c][b] + 0.4) / all);
            bits[c][b] = (paid[c][b] + kCountedWeight * counted) / (n[c][b] + kCountedWeight);
        }
    }
    return bits;
}

constexpr std::uint32_t kInf = std::numeric_limits<std::uint32_t>::max();

// A way into a position: its price, the state it leaves, and its last step.
struct Way {
    std::uint32_t price = kInf;
    std::uint32_t rep = 0;  // the last offset, 0 before the first match
    bool afterMatch = false;
    std::uint8_t from = 0;  // the way at the step's start
    Step step;
};

// The cheapest steps under the prices: each position keeps its cheapest ways in for
// kWays different states, as a dearer way may leave a last offset that repeats later.
std::vector<Step> Parse(std::span<const std::uint8_t> data, const Prices& prices, const MatchTable& table) {
    const std::size_t n = data.size();
    std::vector<Way> ways((n + 1) * kWays);
    ways[0].price = 0;
    auto offer = [&](std::size_t to, const Way& w) {
        Way* list = &ways[to * kWays];
        std::size_t k = 0;
        while (k < kWays && list[k].price != kInf && (list[k].rep != w.rep || list[k].afterMatch != w.afterMatch)) ++k;
        if (k == kWays) k = kWays - 1;
        if (w.price >= list[k].price) return;
        list[k] = w;
        for (; k > 0 && list[k].price < list[k - 1].price; --k) std::swap(list[k], list[k - 1]);
    };
    auto relax = [&](std::size_t at, std::size_t way, std::uint32_t price, const Step& s) {
        const Way& src = ways[at * kWays + way];
        Way w;
        w.price = src.price + price;
        w.rep = s.offset && !s.rep ? s.offset : src.rep;
        w.afterMatch = s.offset != 0;
        w.from = static_cast<std::uint8_t>(way);
        w.step = s;
        offer(at + (s.offset ? s.length : 1), w);
    };
    auto next = [](std::size_t len, std::size_t reach) { return len < kEveryLength || len >= reach ? len + 1 : reach; };
    for (std::size_t i = 0; i < n;) {
        const Way* here = &ways[i * kWays];
        const std::size_t limit = std::min<std::size_t>(kMaxMatch, n - i);
        const std::span<const Match> found = table.At(i);
        std::size_t matchLen = 0, longestRep = 0, repWay = 0, matchWay = 0;
        std::uint32_t matchOffset = 0;
        for (const Match& m : found)
            if (m.offset <= kMaxOffset && m.length >= MinLength(m.offset)) matchLen = m.length, matchOffset = m.offset;
        std::size_t repLen[kWays] = {};
        std::uint32_t cheapestMatch = kInf;
        for (std::size_t w = 0; w < kWays && here[w].price != kInf; ++w) {
            if (here[w].rep && here[w].rep <= i) repLen[w] = CommonLength(&data[i - here[w].rep], &data[i], limit);
            if (repLen[w] > longestRep) longestRep = repLen[w], repWay = w;
            const std::uint32_t p = here[w].price + prices.Copy(here[w].afterMatch, false);
            if (p < cheapestMatch) cheapestMatch = p, matchWay = w;
        }
        if (std::max(longestRep, matchLen) >= kTakeWhole) {
            // Taken whole: the table lists no matches inside it.
            const bool rep = longestRep >= matchLen;
            const std::size_t way = rep ? repWay : matchWay;
            const Way& src = here[way];
            const Step s = rep ? Step{static_cast<std::uint32_t>(longestRep), src.rep, true}
                               : Step{static_cast<std::uint32_t>(matchLen), matchOffset, false};
            relax(
                i, way,
                rep ? prices.Copy(src.afterMatch, true) + prices.RepLength(s.length)
                    : prices.Copy(src.afterMatch, false) + prices.Offset(s.offset) + prices.Length(s.length, s.offset),
                s);
            i += s.length;
            continue;
        }
        for (std::size_t w = 0; w < kWays && here[w].price != kInf; ++w) {
            const bool after = here[w].afterMatch;
            relax(i, w, prices.Literal(data[i], i ? data[i - 1] : 0, after), Step{});
            const std::uint32_t flags = prices.Copy(after, true);
            for (std::size_t len = 1; len <= repLen[w]; len = next(len, repLen[w]))
                relax(i, w, flags + prices.RepLength(static_cast<std::uint32_t>(len)),
                      Step{static_cast<std::uint32_t>(len), here[w].rep, true});
        }
        if (cheapestMatch != kInf) {
            const std::uint32_t flags = prices.Copy(here[matchWay].afterMatch, false);
            std::size_t len = 2;
            for (std::size_t k = 0; k < found.size(); ++k) {
                const auto [reach, offset] = found[k];
                if (offset > kMaxOffset) break;
                const std::uint32_t off = prices.Offset(offset);
                const bool tie = k > 0 && reach == found[k - 1].length;
                for (std::size_t l = std::max<std::size_t>(tie ? reach : len, MinLength(offset)); l <= reach;
                     l = next(l, reach))
                    relax(i, matchWay, flags + off + prices.Length(static_cast<std::uint32_t>(l), offset),
                          Step{static_cast<std::uint32_t>(l), offset, false});
                len = reach + 1;
            }
        }
        ++i;
    }
    std::vector<Step> steps;
    for (std::size_t at = n, way = 0; at > 0;) {
        const Way& w = ways[at * kWays + way];
        steps.push_back(w.step);
        way = w.from;
        at -= w.step.offset ? w.step.length : 1;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

}  // namespace

Encoded CompressCompact(std::span<const std::uint8_t> data, const MatchTable& table) {
    // Each pass prices with what the previous parse paid; the smallest stream is kept.
    Encoded best;
    std::vector<Step> steps;
    for (int pass = 0; pass < kPasses; ++pass) {
        const Prices prices(PaidBits(data, pass ? &steps : nullptr));
        steps = Parse(data, prices, table);
        Encoded enc = Encode(data, steps);
        if (best.stream.empty() || enc.stream.size() < best.stream.size()) best = std::move(enc);
    }
    return best;
}

std::optional<std::size_t> ExpandCompactInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                                std::size_t* consumed) {
    if (in > mem.size() || limit > mem.size()) return std::nullopt;
    RangeDecoder r(mem.subspan(in));
    r.Start();
    Model model;
    auto bit = [&](std::uint32_t ctx) { return r.Bit(model, ctx); };
    auto gamma = [&](std::uint32_t base, std::uint32_t mostBits) -> std::uint32_t {
        std::uint32_t v = 1;
        for (std::uint32_t i = 0; r.Ok() && bit(base + 2 * i); ++i) {
            if (i + 1 >= mostBits) return 0;  // more than the family holds
            v = 2 * v + bit(base + 2 * i + 1);
        }
        return v;
    };
    auto tree = [&](std::uint32_t base) { return r.Tree(model, base, 8); };
    std::size_t out = 0;
    std::uint32_t rep = 0;
    std::uint8_t prev = 0;
    bool afterMatch = false;
    while (r.Ok()) {
        if (!bit(FlagCtx(afterMatch))) {
            const std::uint32_t b = tree(LitTree(prev));
            if (out >= limit) return std::nullopt;
            mem[out++] = prev = static_cast<std::uint8_t>(b);
            afterMatch = false;
            continue;
        }
        std::uint32_t length = 0;
        if (bit(RepCtx(afterMatch))) {
            length = gamma(kCompactCtxGr, kGammaMostBits[2]);
        } else {
            const std::uint32_t high = gamma(kCompactCtxGo, kGammaMostBits[0]);
            if (high == 0) return std::nullopt;
            const std::uint32_t offset = ((high - 1) << 8 | tree(kCompactCtxOffLo)) + 1;
            if (offset == kEndOffset) {
                if (!r.Ok()) return std::nullopt;
                if (consumed) *consumed = r.Pos();
                return out;
            }
            if (offset > kEndOffset) return std::nullopt;
            rep = offset;
            const std::uint32_t v = gamma(kCompactCtxGl, kGammaMostBits[1]);
            length = v == 0 ? 0 : v - 1 + MinLength(offset);
        }
        if (!r.Ok() || length == 0 || length > 0xFFFF || rep == 0 || rep > out || out + length > limit)
            return std::nullopt;
        for (std::uint32_t k = 0; k < length; ++k, ++out) mem[out] = mem[out - rep];
        prev = mem[out - 1];
        afterMatch = true;
    }
    return std::nullopt;
}

}  // namespace zarpack
