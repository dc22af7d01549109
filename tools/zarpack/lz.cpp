#include "tools/zarpack/lz.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zarpack {
namespace {

// Matches this long are taken as they are, without weighing the positions they cover.
constexpr std::size_t kTakeWhole = 256;
constexpr int kChainDepth = 256;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

int GammaBits(std::uint32_t v) {
    int top = 31 - __builtin_clz(v);
    return 2 * top + 1;
}

std::size_t MinLength(std::size_t offset) {
    return 2 + (offset >= 0x500 ? 1 : 0) + (offset >= 0x8000 ? 1 : 0);
}

enum class Kind : std::uint8_t { Literal, ZeroByte, NearByte, Short, Repeat, Match };

struct Step {
    Kind kind = Kind::Literal;
    std::uint32_t length = 1;
    std::uint32_t offset = 0;
};

std::uint32_t StepBits(const Step& s) {
    switch (s.kind) {
        case Kind::Literal: return 9;
        case Kind::ZeroByte:
        case Kind::NearByte: return 7;
        case Kind::Short: return 11;
        case Kind::Repeat: return 3 + GammaBits(s.length - 1);
        case Kind::Match:
            return 2 + GammaBits((s.offset >> 8) + 2) + 8 + GammaBits(s.length - MinLength(s.offset) + 1);
    }
    return 0;
}

class BitWriter {
public:
    void Bit(int b) {
        if (used_ == 16) {
            word_ = out_.size();
            out_.push_back(0);
            out_.push_back(0);
            used_ = 0;
        }
        if (b) {
            const int bit = 15 - used_;
            out_[word_ + (bit >= 8 ? 1 : 0)] |= static_cast<std::uint8_t>(1u << (bit & 7));
        }
        ++used_;
    }
    void Byte(std::uint8_t b) { out_.push_back(b); }
    void Gamma(std::uint32_t v) {
        for (int i = 30 - __builtin_clz(v); i >= 0; --i) {
            Bit(1);
            Bit((v >> i) & 1);
        }
        Bit(0);
    }
    std::size_t Size() const { return out_.size(); }
    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t word_ = 0;
    int used_ = 16;
};

std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// For each length, the nearest earlier position that matches that far.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> data)
        : data_(data), head3_(1u << 16, kNone), head2_(1u << 16, kNone), prev_(data.size(), kNone) {}

    void Insert(std::size_t pos) {
        if (pos + 1 < data_.size()) head2_[Pair(pos)] = static_cast<std::uint32_t>(pos);
        if (pos + 2 < data_.size()) {
            const std::uint32_t h = Hash3(pos);
            prev_[pos] = head3_[h];
            head3_[h] = static_cast<std::uint32_t>(pos);
        }
    }

    // (length, offset) with growing lengths and offsets; call before Insert(pos).
    void Find(std::size_t pos, std::vector<std::pair<std::uint32_t, std::uint32_t>>& found) const {
        found.clear();
        const std::size_t limit = std::min(kMaxMatch, data_.size() - pos);
        if (limit < 2) return;
        std::size_t best = 1;
        const std::uint32_t p2 = head2_[Pair(pos)];
        if (p2 != kNone) {
            const std::size_t len = CommonLength(&data_[p2], &data_[pos], limit);
            found.emplace_back(static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(pos - p2));
            best = len;
        }
        if (limit < 3) return;
        std::uint32_t cand = head3_[Hash3(pos)];
        for (int depth = 0; cand != kNone && depth < kChainDepth && best < limit; ++depth, cand = prev_[cand]) {
            if (data_[cand + best] != data_[pos + best]) continue;
            const std::size_t len = CommonLength(&data_[cand], &data_[pos], limit);
            if (len > best) {
                const auto offset = static_cast<std::uint32_t>(pos - cand);
                if (!found.empty() && found.back().second == offset)
                    found.back().first = static_cast<std::uint32_t>(len);
                else
                    found.emplace_back(static_cast<std::uint32_t>(len), offset);
                best = len;
            }
        }
    }

private:
    std::uint32_t Pair(std::size_t pos) const { return data_[pos] | (data_[pos + 1] << 8); }
    std::uint32_t Hash3(std::size_t pos) const {
        const std::uint32_t v = data_[pos] | (data_[pos + 1] << 8) | (data_[pos + 2] << 16);
        return (v * 2654435761u) >> 16;
    }

    std::span<const std::uint8_t> data_;
    std::vector<std::uint32_t> head3_, head2_, prev_;
};

}  // namespace

Encoded Compress(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    constexpr std::uint32_t kInf = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> price(n + 1, kInf);
    std::vector<std::uint32_t> repAt(n + 1, 1);
    std::vector<Step> via(n + 1);
    price[0] = 0;

    MatchFinder finder(data);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;

    auto relax = [&](std::size_t from, const Step& s) {
        const std::uint32_t p = price[from] + StepBits(s);
        const std::size_t to = from + s.length;
        if (p < price[to]) {
            price[to] = p;
            via[to] = s;
            repAt[to] = (s.kind == Kind::Literal || s.kind == Kind::ZeroByte) ? repAt[from]
                        : s.kind == Kind::Repeat                            ? repAt[from]
                                                                            : s.offset;
        }
    };

    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = data[i];
        relax(i, Step{b == 0 ? Kind::ZeroByte : Kind::Literal, 1, 0});
        for (std::uint32_t o = 1; o <= 15 && o <= i; ++o) {
            if (data[i - o] == b) {
                relax(i, Step{Kind::NearByte, 1, o});
                break;
            }
        }

        const std::size_t limit = std::min(kMaxMatch, n - i);
        const std::uint32_t rep = repAt[i];
        const std::size_t repLen = rep <= i ? CommonLength(&data[i - rep], &data[i], limit) : 0;

        finder.Find(i, found);
        finder.Insert(i);
        const std::size_t matchLen = found.empty() ? 0 : found.back().first;

        if (std::max(repLen, matchLen) >= kTakeWhole) {
            const Step whole = repLen >= matchLen
                                   ? Step{Kind::Repeat, static_cast<std::uint32_t>(repLen), rep}
                                   : Step{Kind::Match, static_cast<std::uint32_t>(matchLen), found.back().second};
            relax(i, whole);
            for (std::size_t k = i + 1; k < i + whole.length; ++k) finder.Insert(k);
            i += whole.length;
            continue;
        }

        for (std::size_t len = 2; len <= repLen; ++len) relax(i, Step{Kind::Repeat, static_cast<std::uint32_t>(len), rep});
        std::size_t len = 2;
        for (const auto& [reach, offset] : found) {
            for (; len <= reach; ++len) {
                if (offset < 128 && len <= 3) relax(i, Step{Kind::Short, static_cast<std::uint32_t>(len), offset});
                if (len >= MinLength(offset)) relax(i, Step{Kind::Match, static_cast<std::uint32_t>(len), offset});
            }
        }
        ++i;
    }

    std::vector<Step> steps;
    for (std::size_t at = n; at > 0; at -= via[at].length) steps.push_back(via[at]);
    std::reverse(steps.begin(), steps.end());

    Encoded result;
    BitWriter w;
    std::size_t produced = 0;
    std::uint32_t rep = 1;
    auto note = [&] {
        if (produced > w.Size()) result.margin = std::max(result.margin, produced - w.Size());
    };
    for (const Step& s : steps) {
        switch (s.kind) {
            case Kind::Literal:
                w.Bit(0);
                w.Byte(data[produced]);
                break;
            case Kind::ZeroByte:
            case Kind::NearByte:
                w.Bit(1), w.Bit(1), w.Bit(1);
                for (int k = 3; k >= 0; --k) w.Bit((s.offset >> k) & 1);
                break;
            case Kind::Short:
                w.Bit(1), w.Bit(1), w.Bit(0);
                w.Byte(static_cast<std::uint8_t>(s.offset * 2 + (s.length - 2)));
                break;
            case Kind::Repeat:
                w.Bit(1), w.Bit(0);
                w.Gamma(1);
                w.Gamma(s.length - 1);
                break;
            case Kind::Match:
                w.Bit(1), w.Bit(0);
                w.Gamma((s.offset >> 8) + 2);
                w.Byte(static_cast<std::uint8_t>(s.offset & 0xFF));
                w.Gamma(static_cast<std::uint32_t>(s.length - MinLength(s.offset) + 1));
                break;
        }
        if (s.kind == Kind::NearByte || s.kind == Kind::Short || s.kind == Kind::Match) rep = s.offset;
        produced += s.length;
        note();
    }
    (void)rep;
    w.Bit(1), w.Bit(1), w.Bit(0);
    w.Byte(0);
    note();
    result.stream = w.Take();
    return result;
}

namespace {

// Reads the stream as the 8086 expander does, from memory that the output may reach.
class BitReader {
public:
    BitReader(std::span<const std::uint8_t> in) : in_(in) {}
    bool Ok() const { return ok_; }
    std::size_t Pos() const { return pos_; }
    std::uint8_t Byte() {
        if (pos_ >= in_.size()) {
            ok_ = false;
            return 0;
        }
        return in_[pos_++];
    }
    int Bit() {
        if (left_ == 0) {
            word_ = Byte();
            word_ |= static_cast<std::uint16_t>(Byte() << 8);
            left_ = 16;
        }
        --left_;
        return (word_ >> left_) & 1;
    }
    std::uint32_t Gamma() {
        std::uint32_t v = 1;
        while (ok_ && Bit()) {
            v = (v << 1) | static_cast<std::uint32_t>(Bit());
            if (v > 0xFFFF) ok_ = false;  // the expander holds it in 16 bits
        }
        return v;
    }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint16_t word_ = 0;
    int left_ = 0;
    bool ok_ = true;
};

}  // namespace

std::optional<std::size_t> ExpandInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit,
                                         std::size_t* consumed) {
    if (in > mem.size() || limit > mem.size()) return std::nullopt;
    BitReader r(mem.subspan(in));
    std::size_t out = 0;
    std::uint32_t rep = 1;
    auto copy = [&](std::uint32_t offset, std::uint32_t length) {
        if (offset == 0 || offset > out || length > 0xFFFF || out + length > limit) return false;
        for (std::uint32_t k = 0; k < length; ++k, ++out) mem[out] = mem[out - offset];
        rep = offset;
        return true;
    };
    auto put = [&](std::uint8_t b) {
        if (out >= limit) return false;
        mem[out++] = b;
        return true;
    };
    while (r.Ok()) {
        if (!r.Bit()) {
            const std::uint8_t b = r.Byte();
            if (!r.Ok() || !put(b)) return std::nullopt;
            continue;
        }
        if (!r.Bit()) {
            const std::uint32_t g = r.Gamma();
            if (g == 1) {
                const std::uint32_t length = r.Gamma() + 1;
                if (!r.Ok() || !copy(rep, length)) return std::nullopt;
                continue;
            }
            const std::uint32_t offset = ((g - 2) << 8) | r.Byte();
            const std::uint32_t length = r.Gamma() - 1 + static_cast<std::uint32_t>(MinLength(offset));
            if (!r.Ok() || !copy(offset, length)) return std::nullopt;
            continue;
        }
        if (!r.Bit()) {
            const std::uint8_t b = r.Byte();
            if (!r.Ok()) return std::nullopt;
            if (b >> 1 == 0) {
                if (consumed) *consumed = r.Pos();
                return out;
            }
            if (!copy(b >> 1, 2 + (b & 1))) return std::nullopt;
            continue;
        }
        std::uint32_t nib = 0;
        for (int k = 0; k < 4; ++k) nib = (nib << 1) | static_cast<std::uint32_t>(r.Bit());
        if (!r.Ok()) return std::nullopt;
        if (nib == 0 ? !put(0) : !copy(nib, 1)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Expand(std::span<const std::uint8_t> stream, std::size_t limit,
                                                std::size_t* consumed) {
    std::vector<std::uint8_t> mem(limit + stream.size());
    std::copy(stream.begin(), stream.end(), mem.begin() + static_cast<std::ptrdiff_t>(limit));
    const auto produced = ExpandInPlace(mem, limit, limit, consumed);
    if (!produced) return std::nullopt;
    mem.resize(*produced);
    return mem;
}

}  // namespace zarpack
