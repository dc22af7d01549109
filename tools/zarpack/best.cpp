// The range-coded codec of --best: an adaptive binary range coder over the steps of
// an LZ77 parse, each pass of the parse optimal for the bit prices of the one before.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tools/zarpack/codecs.h"
#include "tools/zarpack/layout.h"
#include "tools/zarpack/mz.h"
#include "tools/zarpack/range_coder.h"

namespace zarpack {
namespace {

// A literal (not one right after a match) is stored whole after the byte values where
// coding it saves less than this many bits: about a hundred instructions of the expander
// per literal, for a fraction of a bit.
constexpr double kRawLiteralGain = 0.65;
// Farther matches of a length found already that the parse weighs too: they leave
// another last offset for a repeat.
constexpr int kSameLength = 24;
// Steps are weighed at every length up to this, beyond it only whole (see NextLength).
constexpr std::size_t kEveryLength = 32;

// Context numbers: four flags, three gamma families of 32, the nibble tree, and the
// trees of literal bytes, short-match bytes and matched literals.
constexpr std::uint32_t kFlag0 = kCtxFlag0, kFlag1 = kCtxFlag1, kFlag2 = kCtxFlag2, kNib = kCtxNib, kGx = kCtxGx,
                        kGl = kCtxGl, kGr = kCtxGr, kLit = kCtxLit, kShort = kCtxShort;
constexpr std::uint32_t kLitTrees = 256 >> kLitContextShift;
// A gamma family: the 1s before 16 bits at most and the 0 after them, then the coded
// bits after the first.
constexpr std::uint32_t kGammaSpan = 2 + kGammaBitsAt + 15;
static_assert(kCtxFlag0AfterMatch < kGx && kGx + kGammaSpan == kGl && kGl + kGammaSpan == kGr &&
              kGr + kGammaSpan == kNib && kNib + 8 * kNibStart + 8 == kLit && kLit + 256 * kLitTrees == kShort &&
              kShort + 256 == kCtxOffLo && kCtxOffLo + 256 == kCtxMatchedLit && kCtxMatchedLit + 0x200 == kContexts);
constexpr std::uint32_t kOffLo = kCtxOffLo;

// What a step leaves for the next one's first flag: its context.
std::uint32_t Flag0(bool afterMatch) { return afterMatch ? kCtxFlag0AfterMatch : kFlag0; }

// The tree a literal is coded with, after the byte `prev`.
std::uint32_t LitTree(std::uint8_t prev) { return kLit + 256 * (prev >> kLitContextShift); }

// How a stream is laid out, as its first bytes tell the expander: whether offset low
// bytes and gamma bits are coded or stored whole, and after which byte values a literal
// (not one right after a match) is stored whole. Those literals cost a few instructions
// to expand instead of eight decisions.
struct Form {
    bool coded = false;
    std::array<std::uint8_t, kBestRawMaskBytes> rawAfter{};  // a bit per value, highest first

    bool RawAfter(std::uint8_t prev) const { return (rawAfter[prev >> 3] >> (7 - (prev & 7))) & 1; }
    void SetRawAfter(std::uint8_t prev) { rawAfter[prev >> 3] |= static_cast<std::uint8_t>(0x80 >> (prev & 7)); }
    std::vector<std::uint8_t> Header() const {
        std::vector<std::uint8_t> h{static_cast<std::uint8_t>(coded ? kBestCoded : 0)};
        h.insert(h.end(), rawAfter.begin(), rawAfter.end());
        return h;
    }
};

std::size_t MinLength(std::size_t offset) {
    return 2u + (offset >= kBestLongOffset1 ? 1u : 0u) + (offset >= kBestLongOffset2 ? 1u : 0u);
}

enum class Kind : std::uint8_t { Literal, ZeroByte, NearByte, Short, Repeat, Match };

struct Step {
    Kind kind = Kind::Literal;
    std::uint32_t length = 1;
    std::uint32_t offset = 0;
};

// Steps after which the last offset is still the one before them.
bool KeepsRep(const Step& s) { return s.kind == Kind::Literal || s.kind == Kind::ZeroByte || s.kind == Kind::Repeat; }

// The contexts' probabilities as the expander keeps them.
struct Model : AdaptiveModel {
    Model() : AdaptiveModel(kContexts, kBestAdaptShift) {}
};

// Every coded bit of a step, in the expander's order: calls bit(ctx, value).
// gamma: a 1 before each bit below the leading one, a 0 after the last. Those bits,
// nearly even, are stored whole: raw(bit, 1); the 1s and the 0 are coded [base + i].
// When the stream is coded, the bits are coded too: the first [base + 1], the others
// [base + 1 + kGammaBitsAt + i], and the 1s and the 0 [base + 1 + i] but the first.
std::uint32_t GammaStop(std::uint32_t base, std::uint32_t i, bool coded) {
    return i == 0 ? base : base + (coded ? 1 : 0) + i;
}
template <class Sink, class RawSink>
void Gamma(Sink& bit, RawSink& raw, std::uint32_t base, std::uint32_t v, bool coded) {
    std::uint32_t i = 0;
    for (int k = 30 - __builtin_clz(v); k >= 0; --k, ++i) {
        const std::uint32_t b = (v >> k) & 1;
        bit(GammaStop(base, i, coded), 1);
        if (coded)
            bit(i == 0 ? base + 1 : base + 1 + kGammaBitsAt + i, b);
        else
            raw(b, 1);
    }
    bit(GammaStop(base, i, coded), 0);
}
// A literal against the byte at the last offset: while its bits agree with that byte's,
// the context holds the matching byte's next bit; from the first that differs on, the
// bits go on in the plain literal tree.
template <class Sink>
void MatchedTree(Sink& bit, std::uint32_t literal, std::uint32_t matchByte, std::uint8_t prev) {
    std::uint32_t node = 1;
    bool agree = true;
    for (int k = 7; k >= 0; --k) {
        const std::uint32_t b = (literal >> k) & 1, m = (matchByte >> k) & 1;
        bit(agree ? kCtxMatchedLit + 0x100 * m + node : LitTree(prev) + node, b);
        node = 2 * node + b;
        agree = agree && b == m;
    }
}

// bit(ctx, value) for each coded bit, raw(value, bits) for each value stored whole.
template <class Sink, class RawSink>
void StepBits(Sink& bit, RawSink& raw, const Form& form, const Step& s, std::uint8_t literal, std::uint8_t prev,
              bool afterMatch, std::uint8_t matchByte) {
    const std::uint32_t flag0 = Flag0(afterMatch);
    const bool coded = form.coded;
    switch (s.kind) {
        case Kind::Literal:
            bit(flag0, 0);
            if (!afterMatch && form.RawAfter(prev))
                raw(literal, 8);
            else if (afterMatch)
                MatchedTree(bit, literal, matchByte, prev);
            else
                Tree(bit, LitTree(prev), literal, 8);
            return;
        case Kind::ZeroByte:
        case Kind::NearByte:
            bit(flag0, 1), bit(kFlag1, 1), bit(kFlag2, 1);
            Tree(bit, kNib, s.offset, 4, kNibStart);
            return;
        case Kind::Short:
            bit(flag0, 1), bit(kFlag1, 1), bit(kFlag2, 0);
            Tree(bit, kShort, s.offset * 2 + (s.length - 2), 8);
            return;
        case Kind::Repeat:
            bit(flag0, 1), bit(kFlag1, 0);
            Gamma(bit, raw, kGx, 1, coded);
            Gamma(bit, raw, kGr, s.length, coded);
            return;
        case Kind::Match:
            bit(flag0, 1), bit(kFlag1, 0);
            Gamma(bit, raw, kGx, (s.offset >> 8) + 2, coded);
            if (coded)
                Tree(bit, kOffLo, s.offset & 0xFF, 8);
            else
                raw(s.offset & 0xFF, 8);
            Gamma(bit, raw, kGl, static_cast<std::uint32_t>(s.length - MinLength(s.offset) + 1), coded);
            return;
    }
}

// The expander's instructions for a step, weighed against its bits: the 8086 expander
// spends about kDecisionTime instructions on a decision, kRawBitTime on a gamma bit
// stored whole, and StepTime on what each kind of step does besides. The parse prices
// an instruction at kTimeWeight / 64 bit, so that of steps whose bits are nearly even it
// takes those that expand faster (fewer steps, fewer decisions). Data that the small
// expander takes (kSmallBestData) expands in a fraction of a second anyway: its parse
// weighs the bits alone.
constexpr double kTimeWeight = 0.55;
double TimeWeight(std::size_t dataSize) { return dataSize > kSmallBestData ? kTimeWeight : 0.0; }
constexpr std::uint32_t kDecisionTime = 13, kRawBitTime = 5;
std::uint32_t StepTime(Kind kind, bool afterMatch) {
    switch (kind) {
        case Kind::Literal: return afterMatch ? 40 : 29;
        case Kind::ZeroByte:
        case Kind::NearByte: return 45;
        case Kind::Short: return 65;
        case Kind::Repeat: return 40;
        case Kind::Match: return 50;
    }
    return 0;
}

// Prices of steps in 1/64 bit, from a fixed price per context and bit.
class Prices {
public:
    // From the bits each context's 0 and 1 cost.
    // timeWeight: the price of an instruction, in 1/64 bit.
    Prices(const std::vector<std::array<double, 2>>& bits, const Form& form, double timeWeight) : form_(form) {
        const bool coded = form.coded;
        for (std::size_t c = 0; c < kContexts; ++c)
            for (std::size_t b = 0; b < 2; ++b)
                cost_[c][b] = static_cast<std::uint32_t>(std::clamp(bits[c][b], 0.0, 12.0) * 64 +
                                                         timeWeight * kDecisionTime + 0.5);
        for (std::size_t k = 0; k < 6; ++k)
            for (std::size_t m = 0; m < 2; ++m)
                time_[k][m] = static_cast<std::uint32_t>(timeWeight * StepTime(static_cast<Kind>(k), m) + 0.5);
        rawBit_ = 64 + static_cast<std::uint32_t>(timeWeight * kRawBitTime + 0.5);
        auto sum = [&](auto&& emit) {
            std::uint32_t total = 0;
            auto bit = [&](std::uint32_t ctx, std::uint32_t b) { total += cost_[ctx][b]; };
            emit(bit);
            return total;
        };
        for (std::uint32_t v = 0; v < 256; ++v) {
            for (std::uint32_t t = 0; t < kLitTrees; ++t)
                lit_[t][v] = sum([&](auto& bit) { Tree(bit, kLit + 256 * t, v, 8); });
            offLo_[v] = coded ? sum([&](auto& bit) { Tree(bit, kOffLo, v, 8); }) : 8 * 64;
            short_[v] = sum([&](auto& bit) { Tree(bit, kShort, v, 8); });
        }
        for (std::uint32_t v = 0; v < 16; ++v) nib_[v] = sum([&](auto& bit) { Tree(bit, kNib, v, 4, kNibStart); });
        GammaPrices(gx_, kGx, 4098);
        GammaPrices(gl_, kGl, kPricedLengths);
        GammaPrices(gr_, kGr, kPricedLengths);
    }

    std::uint32_t Of(const Step& s, std::uint8_t literal, std::uint8_t prev, bool afterMatch,
                     std::uint8_t matchByte) const {
        return Bits(s, literal, prev, afterMatch, matchByte) + time_[static_cast<std::size_t>(s.kind)][afterMatch];
    }

private:
    std::uint32_t Bits(const Step& s, std::uint8_t literal, std::uint8_t prev, bool afterMatch,
                       std::uint8_t matchByte) const {
        const auto f = [&](std::uint32_t ctx, std::uint32_t b) {
            return cost_[ctx == kFlag0 ? Flag0(afterMatch) : ctx][b];
        };
        switch (s.kind) {
            case Kind::Literal: {
                if (!afterMatch)
                    return f(kFlag0, 0) + (form_.RawAfter(prev) ? 8 * 64 : lit_[prev >> kLitContextShift][literal]);
                std::uint32_t total = f(kFlag0, 0);
                auto bit = [&](std::uint32_t ctx, std::uint32_t b) { total += cost_[ctx][b]; };
                MatchedTree(bit, literal, matchByte, prev);
                return total;
            }
            case Kind::ZeroByte:
            case Kind::NearByte: return f(kFlag0, 1) + f(kFlag1, 1) + f(kFlag2, 1) + nib_[s.offset];
            case Kind::Short: return f(kFlag0, 1) + f(kFlag1, 1) + f(kFlag2, 0) + short_[s.offset * 2 + s.length - 2];
            case Kind::Repeat: return f(kFlag0, 1) + f(kFlag1, 0) + gx_[1] + GammaPrice(gr_, kGr, s.length);
            case Kind::Match:
                return f(kFlag0, 1) + f(kFlag1, 0) + gx_[(s.offset >> 8) + 2] + offLo_[s.offset & 0xFF] +
                       GammaPrice(gl_, kGl, static_cast<std::uint32_t>(s.length - MinLength(s.offset) + 1));
        }
        return 0;
    }

    // Lengths the tables hold; the longer ones are taken whole, seldom priced.
    static constexpr std::size_t kPricedLengths = 2 * kTakeWhole;

    std::uint32_t GammaPrice(const std::vector<std::uint32_t>& table, std::uint32_t base, std::uint32_t v) const {
        return v < table.size() ? table[v] : Gamma(base, v);
    }
    std::uint32_t Gamma(std::uint32_t base, std::uint32_t v) const {
        std::uint32_t total = 0;
        auto bit = [&](std::uint32_t ctx, std::uint32_t b) { total += cost_[ctx][b]; };
        auto raw = [&](std::uint32_t, int bits) { total += rawBit_ * static_cast<std::uint32_t>(bits); };
        zarpack::Gamma(bit, raw, base, v, form_.coded);
        return total;
    }
    void GammaPrices(std::vector<std::uint32_t>& out, std::uint32_t base, std::size_t size) {
        out.assign(size, 0);
        for (std::uint32_t v = 1; v < size; ++v) out[v] = Gamma(base, v);
    }

    const Form form_;
    std::uint32_t cost_[kContexts][2];
    std::uint32_t time_[6][2];
    std::uint32_t rawBit_ = 64;
    std::uint32_t lit_[kLitTrees][256], offLo_[256], short_[256], nib_[16];
    std::vector<std::uint32_t> gx_, gl_, gr_;
};

// The range code with the header before it and the values stored whole among its bytes.
class StreamEncoder {
public:
    // header: the bytes that go before the range code.
    explicit StreamEncoder(std::vector<std::uint8_t> header) : header_(std::move(header)) {}
    void Bit(Model& m, std::uint32_t ctx, std::uint32_t bit) { code_.Bit(m, ctx, bit); }
    // A value stored whole: a byte goes where the decoder stands when it takes it; single
    // bits fill bytes of their own, highest bit first, each placed where the decoder
    // takes it, at its first bit.
    void Raw(std::uint32_t v, int bits) {
        if (bits == 8) {
            raw_.push_back({code_.Taken(), static_cast<std::uint8_t>(v)});
            return;
        }
        if (bitsLeft_ == 0) {
            bitByte_ = raw_.size();
            raw_.push_back({code_.Taken(), 0});
            bitsLeft_ = 8;
        }
        raw_[bitByte_].second |= static_cast<std::uint8_t>((v & 1) << --bitsLeft_);
    }
    // Bytes the expander has read so far.
    std::size_t Read() const { return header_.size() + code_.Taken() + raw_.size(); }
    std::vector<std::uint8_t> Finish() {
        const std::vector<std::uint8_t> code = code_.Finish();
        std::vector<std::uint8_t> out = header_;
        out.reserve(header_.size() + code.size() + raw_.size());
        // A value stored whole comes after the code bytes the decoder took before it,
        // less the one left off.
        std::size_t next = 0;
        for (const auto& [at, b] : raw_) {
            for (; next < at; ++next) out.push_back(code[next]);
            out.push_back(b);
        }
        out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(next), code.end());
        return out;
    }

private:
    RangeEncoder code_;
    std::vector<std::pair<std::size_t, std::uint8_t>> raw_;
    std::size_t bitByte_ = 0;
    int bitsLeft_ = 0;
    std::vector<std::uint8_t> header_;
};

// The lengths a step of up to `reach` bytes is weighed at, after `len`: every length up
// to kEveryLength, then only the whole. The positions a long step passes over are
// reached as well by the shorter steps from the next position on.
std::size_t NextLength(std::size_t len, std::size_t reach) {
    return len < kEveryLength || len >= reach ? len + 1 : reach;
}

// The cheapest steps under the given prices: a forward pass over the positions. Each
// position keeps its cheapest ways in that leave different states (the last offset,
// after a match or not), as a dearer way may make a cheap repeat or literal later.
constexpr std::uint32_t kInf = std::numeric_limits<std::uint32_t>::max();

// A step into a position and the way at its start, in 32 bits: the way (4 bits), the
// kind (3) and what the kind needs (25). A match names its offset by its place in the
// match table's list at the step's start; a repeat's offset is the last one before it.
class Link {
public:
    static constexpr std::size_t kMostWays = 16;
    static_assert(kMaxMatch <= 0xFFFF && kBestChainDepth + kSameLength + 1 < (1 << 9));

    Link() = default;
    // `found`: the match's place in the list, for a Match.
    Link(const Step& s, std::size_t from, std::size_t found) {
        std::uint32_t v = 0;
        switch (s.kind) {
            case Kind::Literal:
            case Kind::ZeroByte: break;
            case Kind::NearByte: v = s.offset; break;
            case Kind::Short: v = s.offset * 2 + (s.length - 2); break;
            case Kind::Repeat: v = s.length; break;
            case Kind::Match: v = s.length | static_cast<std::uint32_t>(found) << 16; break;
        }
        bits_ = static_cast<std::uint32_t>(from) | static_cast<std::uint32_t>(s.kind) << 4 | v << 7;
    }

    std::size_t From() const { return bits_ & 15; }
    Kind StepKind() const { return static_cast<Kind>((bits_ >> 4) & 7); }
    std::uint32_t Length() const {
        switch (StepKind()) {
            case Kind::Short: return 2 + (Value() & 1);
            case Kind::Repeat:
            case Kind::Match: return Value() & 0xFFFF;
            default: return 1;
        }
    }
    // The step, ending at `to`; a repeat's offset is left 0.
    Step StepTo(std::size_t to, const MatchTable& table) const {
        const Kind k = StepKind();
        const std::uint32_t length = Length();
        std::uint32_t offset = 0;
        if (k == Kind::NearByte) offset = Value();
        if (k == Kind::Short) offset = Value() >> 1;
        if (k == Kind::Match) offset = table.At(to - length)[Value() >> 16].offset;
        return Step{k, length, offset};
    }

private:
    std::uint32_t Value() const { return bits_ >> 7; }
    std::uint32_t bits_ = 0;
};

// A way into a position: its price, the last offset it leaves, and its last step.
struct Way {
    std::uint32_t price = kInf;
    std::uint32_t rep = 1;
    Link link;
    bool afterMatch = false;  // the link's, at hand

    bool AfterMatch() const { return afterMatch; }
};

// What a parse keeps, reused by the next. The ways live in a ring as long as the longest
// step weighed position by position (longer ones are taken whole, see kTakeWhole); what
// lasts the whole parse is the link of each way that a later way may lead back to. From
// time to time the links that no way ahead leads back to any more are dropped.
struct ParseStore {
    static constexpr std::size_t kRing = kTakeWhole;
    // Links written between two collections.
    static constexpr std::size_t kCollectEvery = std::size_t{1} << 19;

    std::vector<Way> ring;
    std::vector<Link> links;          // the links kept, position by position, way by way
    std::vector<std::uint16_t> kept;  // per position: the ways whose link is kept
    std::vector<std::uint16_t> wanted;
    std::size_t collected = 0;  // links after the last collection

    // Where the link of `way` sits among those its position keeps.
    static std::size_t Place(std::uint16_t kept, std::size_t way) {
        return static_cast<std::size_t>(std::popcount(static_cast<std::uint16_t>(kept & ((1u << way) - 1))));
    }
    static std::size_t Count(std::uint16_t kept) { return static_cast<std::size_t>(std::popcount(kept)); }

    // Keeps the links of the ways at `pos` and in the ring after it (`ways` a position)
    // and of those they lead back to, and drops the rest: every later way starts at
    // `pos` or after it.
    void Collect(std::size_t pos, std::size_t ways) {
        wanted.assign(pos + 1, 0);
        wanted[0] = kept[0];
        wanted[pos] = kept[pos];
        for (std::size_t q = pos + 1; q < pos + kRing; ++q) {
            const Way* w = ring.data() + (q % kRing) * ways;
            for (std::size_t k = 0; k < ways && w[k].price != kInf; ++k)
                wanted[q - w[k].link.Length()] |= static_cast<std::uint16_t>(1u << w[k].link.From());
        }
        // Back over the positions, each link wanted wants the one it leads back to.
        std::size_t end = links.size();
        for (std::size_t p = pos; p > 0; --p) {
            const std::size_t start = end - Count(kept[p]);
            for (std::uint16_t want = wanted[p]; want; want &= static_cast<std::uint16_t>(want - 1)) {
                const Link l = links[start + Place(kept[p], static_cast<std::size_t>(std::countr_zero(want)))];
                wanted[p - l.Length()] |= static_cast<std::uint16_t>(1u << l.From());
            }
            end = start;
        }
        std::size_t read = 0, write = 0;
        for (std::size_t p = 0; p <= pos; ++p) {
            for (std::uint16_t m = kept[p]; m; m &= static_cast<std::uint16_t>(m - 1), ++read)
                if ((wanted[p] >> std::countr_zero(m)) & 1) links[write++] = links[read];
            kept[p] = wanted[p];
        }
        links.resize(write);
        collected = write;
    }
};

template <std::size_t kWays, class PricesAt>
std::vector<Step> Parse(std::span<const std::uint8_t> data, PricesAt&& pricesAt, const MatchTable& table,
                        ParseStore& store) {
    static_assert(kWays <= Link::kMostWays);
    constexpr std::size_t kRing = ParseStore::kRing;
    const std::size_t n = data.size();
    store.ring.assign(kRing * kWays, Way{});
    // Room for every way there can be, so that the links never move as they grow (only
    // the part written takes memory).
    store.links.clear();
    store.links.reserve((n + 1) * kWays);
    store.kept.assign(n + 1, 0);
    store.collected = 0;
    auto ways = [&](std::size_t pos) { return store.ring.data() + (pos % kRing) * kWays; };
    // Ways at `from` to `to` (exclusive) are done with: their places hold later ones.
    auto clear = [&](std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to && p < from + kRing; ++p) std::fill_n(ways(p), kWays, Way{});
    };
    // Position `pos` is final when the parse reaches it: its ways' links are kept.
    auto keep = [&](std::size_t pos) {
        const Way* w = ways(pos);
        std::size_t k = 0;
        for (; k < kWays && w[k].price != kInf; ++k) store.links.push_back(w[k].link);
        store.kept[pos] = static_cast<std::uint16_t>((1u << k) - 1);
    };
    ways(0)[0].price = 0;
    const Prices* prices = nullptr;

    // Keeps w at `to` if it is the cheapest there for its state, cheapest first.
    auto offer = [&](std::size_t to, const Way& w) {
        Way* list = ways(to);
        std::size_t k = 0;
        while (k < kWays && list[k].price != kInf && (list[k].rep != w.rep || list[k].AfterMatch() != w.AfterMatch()))
            ++k;
        if (k == kWays) k = kWays - 1;
        if (w.price >= list[k].price) return;
        list[k] = w;
        for (; k > 0 && list[k].price < list[k - 1].price; --k) std::swap(list[k], list[k - 1]);
    };
    // `found`: a match's place in the match table's list at `from`.
    auto relax = [&](std::size_t from, const Way& src, std::size_t way, const Step& s, std::size_t found = 0) {
        const std::uint32_t p = src.price + prices->Of(s, data[from], from ? data[from - 1] : 0, src.AfterMatch(),
                                                       src.AfterMatch() ? data[from - src.rep] : 0);
        // Dearer than every way kept there: not kept, whatever its state.
        if (p >= ways(from + s.length)[kWays - 1].price) return;
        Way w;
        w.price = p;
        w.rep = KeepsRep(s) ? src.rep : s.offset;
        w.link = Link(s, way, found);
        w.afterMatch = s.length >= 2;
        offer(from + s.length, w);
    };

    for (std::size_t i = 0; i < n;) {
        keep(i);
        if (store.links.size() - store.collected >= ParseStore::kCollectEvery) store.Collect(i, kWays);
        prices = &pricesAt(i);
        const Way* here = ways(i);
        const std::uint8_t b = data[i];
        const std::size_t limit = std::min(kMaxMatch, n - i);
        std::size_t count = 0, repLen[kWays], longestRep = 0, repWay = 0, matchWay = 0;
        std::uint32_t matchFrom = kInf;
        for (; count < kWays && here[count].price != kInf; ++count) {
            const std::uint32_t rep = here[count].rep;
            repLen[count] = rep <= i ? CommonLength(&data[i - rep], &data[i], limit) : 0;
            if (repLen[count] > longestRep) longestRep = repLen[count], repWay = count;
            // Steps that set the last offset leave the same state from every way: they
            // start from the way cheapest with their first flag.
            const std::uint32_t p =
                here[count].price + prices->Of(Step{Kind::Short, 2, 1}, b, 0, here[count].AfterMatch(), 0);
            if (p < matchFrom) matchFrom = p, matchWay = count;
        }

        const std::span<const Match> found = table.At(i);
        const std::size_t matchLen = found.empty() ? 0 : found.back().length;
        if (std::max(longestRep, matchLen) >= kTakeWhole) {
            const bool rep = longestRep >= matchLen;
            const Step whole = rep ? Step{Kind::Repeat, static_cast<std::uint32_t>(longestRep), here[repWay].rep}
                                   : Step{Kind::Match, static_cast<std::uint32_t>(matchLen), found.back().offset};
            const std::size_t way = rep ? repWay : matchWay;
            const Way src = here[way];
            clear(i, i + whole.length);
            relax(i, src, way, whole, found.size() - 1);
            i += whole.length;
            continue;
        }

        // Repeats of one offset leave the same state from every way that has it: they
        // start from the one cheapest with their first flags.
        std::uint32_t repFrom[kWays];
        for (std::size_t w = 0; w < count; ++w) {
            repFrom[w] = here[w].price + prices->Of(Step{Kind::Repeat, 1, here[w].rep}, b, 0, here[w].AfterMatch(), 0);
            for (std::size_t v = 0; v < w; ++v) {
                if (here[v].rep != here[w].rep || repLen[v] == 0) continue;
                if (repFrom[w] < repFrom[v])
                    repLen[v] = 0;
                else
                    repLen[w] = 0;
            }
        }
        for (std::size_t w = 0; w < count; ++w) {
            relax(i, here[w], w, Step{Kind::Literal, 1, 0});
            if (b == 0) relax(i, here[w], w, Step{Kind::ZeroByte, 1, 0});
            for (std::size_t len = 1; len <= repLen[w]; len = NextLength(len, repLen[w]))
                relax(i, here[w], w, Step{Kind::Repeat, static_cast<std::uint32_t>(len), here[w].rep});
        }
        for (std::uint32_t o = 1; o <= 15 && o <= i; ++o) {
            if (data[i - o] == b) {
                relax(i, here[matchWay], matchWay, Step{Kind::NearByte, 1, o});
                break;
            }
        }
        std::size_t len = 2;
        for (std::size_t k = 0; k < found.size(); ++k) {
            const auto [reach, offset] = found[k];
            // A farther match of the same length, for the last offset it leaves: whole.
            const bool tie = k > 0 && reach == found[k - 1].length;
            for (std::size_t l = tie ? reach : len; l <= reach; l = NextLength(l, reach)) {
                if (offset < 128 && l <= 3)
                    relax(i, here[matchWay], matchWay, Step{Kind::Short, static_cast<std::uint32_t>(l), offset});
                if (l >= MinLength(offset))
                    relax(i, here[matchWay], matchWay, Step{Kind::Match, static_cast<std::uint32_t>(l), offset}, k);
            }
            len = reach + 1;
        }
        clear(i, i + 1);
        ++i;
    }
    keep(n);

    // Back from the end along the links; `end` is where the links of `pos` end.
    std::vector<Step> steps;
    std::size_t pos = n, end = store.links.size();
    for (std::size_t at = n, way = 0; at > 0;) {
        for (; pos > at; --pos) end -= ParseStore::Count(store.kept[pos]);
        const Link link = store.links[end - ParseStore::Count(store.kept[at]) + ParseStore::Place(store.kept[at], way)];
        steps.push_back(link.StepTo(at, table));
        way = link.From();
        at -= steps.back().length;
    }
    std::reverse(steps.begin(), steps.end());
    std::uint32_t rep = 1;
    for (Step& s : steps) {
        if (s.kind == Kind::Repeat) s.offset = rep;
        if (!KeepsRep(s)) rep = s.offset;
    }
    return steps;
}

const Step kEnd{Kind::Short, 2, 0};  // short-match byte 0

// The steps range-coded as the expander reads them, end mark included.
Encoded Encode(std::span<const std::uint8_t> data, const std::vector<Step>& steps, const Form& form) {
    Encoded result;
    Model model;
    StreamEncoder enc(form.Header());
    auto bit = [&](std::uint32_t ctx, std::uint32_t b) { enc.Bit(model, ctx, b); };
    auto raw = [&](std::uint32_t v, int bits) { enc.Raw(v, bits); };
    std::size_t produced = 0;
    bool afterMatch = false;
    std::uint32_t rep = 1;
    for (const Step& s : steps) {
        StepBits(bit, raw, form, s, data[produced], produced ? data[produced - 1] : 0, afterMatch,
                 afterMatch ? data[produced - rep] : 0);
        produced += s.length;
        afterMatch = s.length >= 2;
        rep = KeepsRep(s) ? rep : s.offset;
        if (produced > enc.Read()) result.margin = std::max(result.margin, produced - enc.Read());
    }
    StepBits(bit, raw, form, kEnd, 0, 0, afterMatch, 0);
    if (produced > enc.Read()) result.margin = std::max(result.margin, produced - enc.Read());
    result.stream = enc.Finish();
    return result;
}

// What a bit costs the coder, by its probability in 1/4096.
const auto kPaid = [] {
    std::array<double, 4097> t{};
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = -std::log2((std::max<double>(static_cast<double>(k), 0.5)) / 4096);
    return t;
}();

// Prices by region of the data: at a position, the bits the coder spent on each
// context's 0s and 1s in the previous parse near that position (the adaptive coder
// spends less than their frequencies say where they come in runs). Where a context
// was seldom coded there, they lean towards its frequencies near there, and those
// towards the whole stream's. The blocks near a position are counted when first asked
// for, replaying the steps, so only those few are kept: positions must be asked for in
// order.
class LocalPrices {
public:
    // Without steps, every bit costs one bit.
    LocalPrices(std::span<const std::uint8_t> data, const std::vector<Step>* steps, const Form& form)
        : form_(form),
          timeWeight_(TimeWeight(data.size())),
          data_(data),
          steps_(steps),
          blocks_(steps ? (data.size() >> kBlockBits) + 1 : 1) {
        // The whole stream's counts, added up block by block.
        std::vector<std::array<double, 2>> all(kContexts, {0.4, 0.4});
        if (steps) {
            std::vector<std::array<std::uint32_t, 2>> block(kContexts);
            std::size_t current = 0;
            auto add = [&] {
                for (std::size_t c = 0; c < kContexts; ++c)
                    for (std::size_t b = 0; b < 2; ++b) all[c][b] += block[c][b];
                block.assign(kContexts, {0, 0});
            };
            auto count = [&](std::uint32_t ctx, std::uint32_t b) { ++block[ctx][b]; };
            while (next_ < steps->size()) {
                if (at_ >> kBlockBits != current) add(), current = at_ >> kBlockBits;
                Next(count);
            }
            add();
            next_ = 0, at_ = 0, afterMatch_ = false, rep_ = 1;
        }
        whole_.resize(kContexts);
        for (std::size_t c = 0; c < kContexts; ++c) whole_[c] = all[c][0] / (all[c][0] + all[c][1]);
    }

    const Prices& At(std::size_t pos) {
        const std::size_t block = std::min(pos >> kBlockBits, blocks_ - 1);
        if (prices_ && block == block_) return *prices_;
        block_ = block;
        std::vector<std::array<double, 2>> bits(kContexts);
        const std::size_t from = block >= kNearBlocks ? block - kNearBlocks : 0;
        const std::size_t to = std::min(blocks_, block + kNearBlocks + 1);
        CountThrough(to - 1);
        for (std::size_t c = 0; c < kContexts; ++c) {
            double zeros = kWholeWeight * whole_[c], all = kWholeWeight;
            std::array<double, 2> n{0, 0}, paid{0, 0};
            for (std::size_t b = from; b < to; ++b) {
                const Counted& k = near_[b % kKept][c];
                zeros += k.n[0];
                all += k.n[0] + k.n[1];
                for (std::size_t v = 0; v < 2; ++v) n[v] += k.n[v], paid[v] += k.paid[v];
            }
            const double chance = zeros / all;
            const std::array<double, 2> counted{-std::log2(chance), -std::log2(1 - chance)};
            for (std::size_t v = 0; v < 2; ++v)
                bits[c][v] = (paid[v] + kCountedWeight * counted[v]) / (n[v] + kCountedWeight);
        }
        prices_ = std::make_unique<Prices>(bits, form_, timeWeight_);
        return *prices_;
    }

private:
    // Blocks of 1 KB, each priced from itself and its two neighbours; the whole stream's
    // chance counts as 32 more bits of each context, and the frequencies' price as 4
    // more bits of each value.
    static constexpr int kBlockBits = 10;
    static constexpr std::size_t kNearBlocks = 1;
    static constexpr std::size_t kKept = 2 * kNearBlocks + 1;
    static constexpr double kWholeWeight = 32;
    static constexpr double kCountedWeight = 4;

    // A context's zeros and ones in a block, and the bits the coder spent on them.
    struct Counted {
        std::array<std::uint32_t, 2> n{0, 0};
        std::array<double, 2> paid{0, 0};
    };

    // Codes the next step of the replay into bit(ctx, value).
    template <class Sink>
    void Next(Sink& bit) {
        const Step& s = (*steps_)[next_++];
        auto skip = [](std::uint32_t, int) {};
        StepBits(bit, skip, form_, s, data_[at_], at_ ? data_[at_ - 1] : 0, afterMatch_,
                 afterMatch_ ? data_[at_ - rep_] : 0);
        at_ += s.length;
        afterMatch_ = s.length >= 2;
        rep_ = KeepsRep(s) ? rep_ : s.offset;
    }

    // Counts the blocks up to `last`, each in its place among the kept ones.
    void CountThrough(std::size_t last) {
        auto open = [&](std::size_t block) {
            for (; opened_ <= block; ++opened_) near_[opened_ % kKept].assign(kContexts, Counted{});
        };
        while (steps_ && next_ < steps_->size() && at_ >> kBlockBits <= last) {
            const std::size_t block = at_ >> kBlockBits;
            open(block);
            std::vector<Counted>& k = near_[block % kKept];
            auto bit = [&](std::uint32_t ctx, std::uint32_t b) {
                ++k[ctx].n[b];
                k[ctx].paid[b] += kPaid[(b ? 0x10000u - model_.p[ctx] : model_.p[ctx]) >> 4];
                model_.Update(ctx, b);
            };
            Next(bit);
        }
        open(last);
    }

    const Form form_;
    const double timeWeight_;
    std::span<const std::uint8_t> data_;
    const std::vector<Step>* steps_;
    std::size_t blocks_;
    std::vector<double> whole_;
    std::size_t block_ = 0;
    std::unique_ptr<Prices> prices_;
    // The replay: the next step, where it starts and the state it starts in.
    std::size_t next_ = 0, at_ = 0;
    bool afterMatch_ = false;
    std::uint32_t rep_ = 1;
    Model model_;
    std::size_t opened_ = 0;  // blocks counted or being counted
    std::array<std::vector<Counted>, kKept> near_{};
};

// After which byte values a literal is stored whole: where coding those literals (in the
// adaptive coder, as `steps` have them) saves less than kRawLiteralGain bits each.
void ChooseRawLiterals(std::span<const std::uint8_t> data, const std::vector<Step>& steps, Form& form) {
    std::array<double, 256> paid{}, count{};
    Model model;
    std::size_t at = 0;
    bool afterMatch = false;
    std::uint32_t rep = 1;
    double* literalPaid = nullptr;
    auto bit = [&](std::uint32_t ctx, std::uint32_t b) {
        if (literalPaid && ctx >= kLit && ctx < kShort)
            *literalPaid += kPaid[(b ? 0x10000u - model.p[ctx] : model.p[ctx]) >> 4];
        model.Update(ctx, b);
    };
    auto skip = [](std::uint32_t, int) {};
    for (const Step& s : steps) {
        const std::uint8_t prev = at ? data[at - 1] : 0;
        literalPaid = s.kind == Kind::Literal && !afterMatch ? &paid[prev] : nullptr;
        if (literalPaid) ++count[prev];
        StepBits(bit, skip, form, s, data[at], prev, afterMatch, afterMatch ? data[at - rep] : 0);
        at += s.length;
        afterMatch = s.length >= 2;
        rep = KeepsRep(s) ? rep : s.offset;
    }
    for (std::size_t v = 0; v < 256; ++v)
        if (count[v] > 0 && 8 * count[v] - paid[v] < kRawLiteralGain * count[v])
            form.SetRawAfter(static_cast<std::uint8_t>(v));
}

// Passes that parse and encode the data in one form of the stream; `steps` ends with
// the last parse.
Encoded CompressBestAs(std::span<const std::uint8_t> data, const MatchTable& table, Form& form,
                       std::vector<Step>& steps) {
    // Each pass parses with the bit frequencies the previous parse produced; the passes
    // do not always improve on each other, so the smallest stream is kept.
    Encoded best;
    ParseStore store;
    // Up to `most` passes, until `patience` in a row have not made the stream smaller.
    auto passes = [&](auto parse, int most, int patience) {
        for (int pass = 0, sinceGain = 0; pass < most && sinceGain < patience; ++pass, ++sinceGain) {
            LocalPrices prices(data, steps.empty() ? nullptr : &steps, form);
            steps = parse([&](std::size_t pos) -> const Prices& { return prices.At(pos); });
            Encoded enc = Encode(data, steps, form);
            if (best.stream.empty() || enc.stream.size() < best.stream.size()) best = std::move(enc), sinceGain = -1;
        }
    };
    // The prices settle first under a parse that keeps one way into each position, then
    // a few passes keep sixteen.
    passes([&](auto&& at) { return Parse<1>(data, at, table, store); }, 8, 3);
    // Then the literals whose coding saves little are stored whole, and the passes that
    // follow weigh them so.
    ChooseRawLiterals(data, steps, form);
    best = Encoded{};
    passes([&](auto&& at) { return Parse<16>(data, at, table, store); }, 6, 1);
    return best;
}

}  // namespace

Encoded CompressBest(std::span<const std::uint8_t> data, const MatchTable& table) {
    // Stored whole, the stream expands faster; coded, it is smaller, often by little. The
    // whole form's parse, coded, tells whether the coded form is worth its passes.
    std::vector<Step> steps;
    Form form;
    Encoded whole = CompressBestAs(data, table, form, steps);
    const auto worth = [&](const Encoded& coded) {
        return coded.stream.size() + coded.stream.size() / kBestCodedGain < whole.stream.size();
    };
    form.coded = true;
    if (!worth(Encode(data, steps, form))) return whole;
    steps.clear();
    form = Form{};
    form.coded = true;
    Encoded coded = CompressBestAs(data, table, form, steps);
    return worth(coded) ? coded : whole;
}

namespace {

// Reads the stream as the 8086 expander does, from memory that the output may reach.
class StreamDecoder {
public:
    explicit StreamDecoder(std::span<const std::uint8_t> in) : code_(in) {
        lead_ = code_.Byte();
        for (auto& b : rawAfter_) b = static_cast<std::uint8_t>(code_.Byte());
        code_.Start();
    }
    bool Ok() const { return code_.Ok(); }
    std::size_t Pos() const { return code_.Pos(); }
    std::uint32_t Bit(Model& m, std::uint32_t ctx) { return code_.Bit(m, ctx); }
    std::uint32_t Tree(Model& m, std::uint32_t base, int bits, std::uint32_t start) {
        return code_.Tree(m, base, bits, start);
    }
    std::uint32_t Raw() { return code_.Byte(); }
    std::uint32_t Lead() const { return lead_; }
    const std::array<std::uint8_t, kBestRawMaskBytes>& RawAfter() const { return rawAfter_; }
    std::uint32_t RawBit() {
        if (bitsLeft_ == 0) {
            bits_ = code_.Byte();
            bitsLeft_ = 8;
        }
        return (bits_ >> --bitsLeft_) & 1;
    }

private:
    RangeDecoder code_;
    std::uint32_t bits_ = 0, lead_ = 0;
    std::array<std::uint8_t, kBestRawMaskBytes> rawAfter_{};
    int bitsLeft_ = 0;
};

}  // namespace

std::optional<std::size_t> ExpandBestInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                             std::size_t* consumed) {
    if (in > mem.size() || limit > mem.size()) return std::nullopt;
    StreamDecoder r(mem.subspan(in));
    if (r.Lead() > kBestCoded) return std::nullopt;
    const bool coded = r.Lead() == kBestCoded;
    Form form;
    form.rawAfter = r.RawAfter();
    Model model;
    auto bit = [&](std::uint32_t ctx) { return r.Bit(model, ctx); };
    auto gamma = [&](std::uint32_t base) {
        std::uint32_t v = 1;
        for (std::uint32_t i = 0; r.Ok() && bit(GammaStop(base, i, coded)); ++i) {
            const std::uint32_t at = i == 0 ? base + 1 : base + 1 + kGammaBitsAt + i;
            v = (v << 1) | (coded ? bit(at) : r.RawBit());
            if (v > 0xFFFF) return 0u;  // the expander holds it in 16 bits
        }
        return v;
    };
    auto tree = [&](std::uint32_t base, int bits, std::uint32_t start = 1) { return r.Tree(model, base, bits, start); };
    std::size_t out = 0;
    std::uint32_t rep = 1;
    bool afterMatch = false;
    auto copy = [&](std::uint32_t offset, std::uint32_t length) {
        afterMatch = length >= 2;
        if (offset == 0 || offset > out || length > 0xFFFF || out + length > limit) return false;
        for (std::uint32_t k = 0; k < length; ++k, ++out) mem[out] = mem[out - offset];
        rep = offset;
        return true;
    };
    auto put = [&](std::uint32_t b) {
        afterMatch = false;
        if (out >= limit) return false;
        mem[out++] = static_cast<std::uint8_t>(b);
        return true;
    };
    while (r.Ok()) {
        bool ok = true;
        if (!bit(Flag0(afterMatch))) {
            if (afterMatch) {
                const std::uint32_t matchByte = mem[out - rep];
                std::uint32_t node = 1;
                bool agree = true;
                for (int k = 7; k >= 0 && r.Ok(); --k) {
                    const std::uint32_t m = (matchByte >> k) & 1;
                    const std::uint32_t b =
                        bit(agree ? kCtxMatchedLit + 0x100 * m + node : LitTree(mem[out - 1]) + node);
                    node = 2 * node + b;
                    agree = agree && b == m;
                }
                ok = put(node - 0x100);
            } else {
                const std::uint8_t prev = out ? mem[out - 1] : 0;
                ok = put(form.RawAfter(prev) ? r.Raw() : tree(LitTree(prev), 8));
            }
        } else if (!bit(kFlag1)) {
            const std::uint32_t g = gamma(kGx);
            if (g == 1) {
                const std::uint32_t g2 = gamma(kGr);
                ok = g2 != 0 && copy(rep, g2);
            } else {
                const std::uint32_t offset = ((g - 2) << 8) | (coded ? tree(kOffLo, 8) : r.Raw());
                const std::uint32_t g2 = gamma(kGl);
                ok = g != 0 && g2 != 0 && copy(offset, g2 - 1 + static_cast<std::uint32_t>(MinLength(offset)));
            }
        } else if (!bit(kFlag2)) {
            const std::uint32_t b = tree(kShort, 8);
            if (b >> 1 == 0) {
                if (!r.Ok()) return std::nullopt;
                if (consumed) *consumed = r.Pos();
                return out;
            }
            ok = copy(b >> 1, 2 + (b & 1));
        } else {
            const std::uint32_t nib = tree(kNib, 4, kNibStart);
            ok = nib == 0 ? put(0) : copy(nib, 1);
        }
        if (!ok || !r.Ok()) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zarpack
