/*
 * Turns a packed load image into the program it expands to, and back. Unpacking decodes the
 * run-length commands from the top of the image down, collects the relocations, then rewrites the
 * table in its own copy of the loader as steps through the sorted relocation list. Repacking
 * undoes both from the expanded image, the sorted list and the layout. Unpacking ends by repacking
 * its own result, so the two directions must change together. The layout can also be flattened to
 * bytes and read back.
 */
#include "tools/zarpack/exepack.h"

#include <algorithm>
#include <cstring>

#include "tools/zarpack/mz.h"
#include "tools/zarpack/words.h"

namespace zarpack {
namespace {

constexpr char kCorrupt[] = "Packed file is corrupt";
// Leaves out the terminating zero, so that a match ends exactly where the relocation table begins.
constexpr std::size_t kCorruptLength = sizeof kCorrupt - 1;
constexpr std::uint8_t kFill = 0xB0, kCopy = 0xB2, kLast = 0x01;
constexpr int kGroups = 16;  // the table lists relocations per 64 KB of the image

// Walks the loader's relocation table: calls entry(at, group) for every offset word.
template <class Entry>
bool WalkTable(const std::vector<std::uint8_t>& loader, std::size_t at, Entry entry) {
    // Each group is a count word followed by that many offset words, so a table with no
    // relocations still takes 32 bytes.
    for (int g = 0; g < kGroups; ++g) {
        if (at + 2 > loader.size()) return false;
        const std::uint16_t count = Word(loader, at);
        at += 2;
        if (at + 2u * count > loader.size()) return false;
        for (std::uint16_t k = 0; k < count; ++k, at += 2)
            if (!entry(at, g)) return false;
    }
    // The table has to end exactly where the loader does; bytes left over fail the walk just as a
    // short table does.
    return at == loader.size();
}

}  // namespace

std::optional<Program> UnpackExepack(const Program& packed) {
    const std::vector<std::uint8_t>& img = packed.image;
    const std::size_t ex = packed.cs * 16u;
    const std::size_t fields = packed.ip;  // the loader starts right after its fields
    // The fields take 16 bytes, or 18 with an extra word at offset 14 that must be 1; either way
    // "RB" fills the last two.
    if (packed.missing != 0 || !packed.relocations.empty() || (fields != 16 && fields != 18) ||
        ex + fields > img.size())
        return std::nullopt;
    if (img[ex + fields - 2] != 'R' || img[ex + fields - 1] != 'B') return std::nullopt;
    const std::uint16_t realIp = Word(img, ex), realCs = Word(img, ex + 2), loaderSize = Word(img, ex + 6),
                        realSp = Word(img, ex + 8), realSs = Word(img, ex + 10), destParagraphs = Word(img, ex + 12);
    if (fields == 18 && Word(img, ex + 14) != 1) return std::nullopt;
    if (ex + loaderSize != img.size()) return std::nullopt;

    ExepackLayout layout;
    layout.loader.assign(img.begin() + static_cast<std::ptrdiff_t>(ex), img.end());
    const auto msg = std::search(layout.loader.begin(), layout.loader.end(), kCorrupt, kCorrupt + kCorruptLength);
    if (msg == layout.loader.end()) return std::nullopt;
    layout.tableAt = static_cast<std::uint32_t>(static_cast<std::size_t>(msg - layout.loader.begin()) + kCorruptLength);

    // The stream, read backwards from below the loader.
    std::vector<std::uint8_t> out(destParagraphs * 16u);
    // Signed, because s drops to -1 once the stream has used the image down to its first byte.
    std::int64_t s = static_cast<std::int64_t>(ex) - 1;
    auto byte = [&](std::int64_t i) { return img[static_cast<std::size_t>(i)]; };  // i >= 0
    while (s >= 0 && byte(s) == 0xFF) --s, ++layout.padding;
    std::int64_t o = static_cast<std::int64_t>(out.size());
    for (;;) {
        if (s < 2) return std::nullopt;
        // From the top down: command, length high byte, length low byte, then data. Bytes 41 05 00
        // B1 in file order are a fill (B0) with the last flag set: five bytes of 41, and the
        // stream ends.
        const std::uint8_t cmd = byte(s);
        const std::uint16_t len = static_cast<std::uint16_t>(byte(s - 2) | (byte(s - 1) << 8));
        s -= 3;
        if (len > o) return std::nullopt;
        o -= len;
        if ((cmd & ~kLast) == kFill) {
            if (s < 0) return std::nullopt;
            std::fill_n(out.begin() + o, len, byte(s--));
        } else if ((cmd & ~kLast) == kCopy) {
            if (s + 1 < len) return std::nullopt;
            std::copy_n(img.begin() + (s + 1 - len), len, out.begin() + o);
            s -= len;
        } else {
            return std::nullopt;
        }
        layout.commands.emplace_back(cmd, len);
        if (cmd & kLast) break;
    }
    // What the stream does not reach stays where it is.
    if (s + 1 != o) return std::nullopt;
    // The check above made the unread bytes number exactly o, so they sit at the same offsets in
    // both images.
    std::copy_n(img.begin(), o, out.begin());
    layout.prefix = static_cast<std::uint32_t>(o);

    Program p;
    p.image = std::move(out);
    const bool walked = WalkTable(layout.loader, layout.tableAt, [&](std::size_t at, int g) {
        // Word 0010h in group 2 gives 20010h; both bytes of the relocated word must lie inside the
        // image.
        const std::uint32_t linear = static_cast<std::uint32_t>(g) * 0x10000u + Word(layout.loader, at);
        if (linear + 2 > p.image.size()) return false;
        p.relocations.push_back(linear);
        return true;
    });
    if (!walked) return std::nullopt;
    // Sorting loses the table's own order, which the second walk needs to work out the steps.
    std::vector<std::uint32_t> inTable = p.relocations;
    std::sort(p.relocations.begin(), p.relocations.end());
    // A repeated offset would have no place of its own in the list, and the size limit keeps every
    // place below FFFFh, which stands for "before the first".
    if (std::adjacent_find(p.relocations.begin(), p.relocations.end()) != p.relocations.end() ||
        p.relocations.size() >= 0xFFFF)
        return std::nullopt;
    // The table's offsets become steps in the sorted list: zeros where it was in order.
    std::size_t k = 0;
    std::uint32_t prevRank = 0xFFFFFFFFu;
    // The result needs no check: only offset words are rewritten, so the counts lead through the
    // same table as before.
    WalkTable(layout.loader, layout.tableAt, [&](std::size_t at, int) {
        const auto rank = static_cast<std::uint32_t>(
            std::lower_bound(p.relocations.begin(), p.relocations.end(), inTable[k++]) - p.relocations.begin());
        // Table order 10h, 30h, 20h has places 0, 2, 1 and gives steps 0, 1 and -2, the last
        // stored as FFFEh.
        PutWord(layout.loader, at, rank - prevRank - 1);
        prevRank = rank;
        return true;
    });

    p.ss = realSs;
    p.sp = realSp;
    p.cs = realCs;
    p.ip = realIp;
    p.minParagraphs = std::max<std::uint32_t>(packed.minParagraphs, destParagraphs);
    p.maxParagraphs = packed.maxParagraphs;
    p.header = packed.header;
    p.overlay = packed.overlay;
    p.missing = 0;
    p.exepack = std::move(layout);
    // Only when the EXEPACK'd bytes come back exactly.
    if (RepackExepack(p.image, p.relocations, *p.exepack) != img) return std::nullopt;
    return p;
}

std::vector<std::uint8_t> RepackExepack(const std::vector<std::uint8_t>& image,
                                        const std::vector<std::uint32_t>& relocations, const ExepackLayout& layout) {
    const auto prefix = static_cast<std::ptrdiff_t>(std::min<std::size_t>(layout.prefix, image.size()));
    std::vector<std::uint8_t> out(image.begin(), image.begin() + prefix);
    // Commands from the bottom up, each as [data] [length] [command].
    std::size_t o = layout.prefix;
    // The commands are kept top down, so going through them in reverse writes the stream in rising
    // address order.
    for (auto it = layout.commands.rbegin(); it != layout.commands.rend(); ++it) {
        const auto [cmd, len] = *it;
        if (o + len > image.size()) return {};
        // A fill has a data byte even at length 0. Zero is written then, so an input with another
        // value there fails the final comparison in UnpackExepack.
        if ((cmd & ~kLast) == kFill)
            out.push_back(len ? image[o] : 0);
        else
            out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(o),
                       image.begin() + static_cast<std::ptrdiff_t>(o + len));
        out.insert(out.end(), {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8), cmd});
        o += len;
    }
    out.insert(out.end(), layout.padding, 0xFF);
    std::vector<std::uint8_t> loader = layout.loader;
    std::uint32_t rank = 0xFFFF;  // places in the list, in 16 bits as they are stored
    const bool walked = WalkTable(loader, layout.tableAt, [&](std::size_t at, int g) {
        // Starting at FFFFh, a first step of 0 wraps to place 0; from place 2, a step of FFFEh
        // wraps to place 1.
        rank = (rank + 1u + Word(loader, at)) & 0xFFFF;
        if (rank >= relocations.size()) return false;
        PutWord(loader, at, relocations[rank] - static_cast<std::uint32_t>(g) * 0x10000u);
        return true;
    });
    if (!walked) return {};
    out.insert(out.end(), loader.begin(), loader.end());
    return out;
}

std::size_t ExepackImageSize(const ExepackLayout& layout) {
    // Offset 12 holds the expanded size in paragraphs, so 14 bytes are needed to read it.
    return layout.loader.size() < 14 ? 0 : Word(layout.loader, 12) * 16u;
}

// Three 32-bit values, a 16-bit command count, three bytes per command, then the loader, all low
// byte first. The loader has no length of its own and runs to the end; with two commands it starts
// at 20.
std::vector<std::uint8_t> SaveLayout(const ExepackLayout& layout) {
    std::vector<std::uint8_t> b(12);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    put32(0, layout.prefix);
    put32(4, layout.padding);
    put32(8, layout.tableAt);
    b.push_back(static_cast<std::uint8_t>(layout.commands.size()));
    b.push_back(static_cast<std::uint8_t>(layout.commands.size() >> 8));
    for (const auto& [cmd, len] : layout.commands)
        b.insert(b.end(), {cmd, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)});
    b.insert(b.end(), layout.loader.begin(), layout.loader.end());
    return b;
}

std::optional<ExepackLayout> LoadLayout(const std::vector<std::uint8_t>& b) {
    if (b.size() < 14) return std::nullopt;
    auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(b[at + k]) << (8 * k);
        return v;
    };
    ExepackLayout layout;
    layout.prefix = get32(0);
    layout.padding = get32(4);
    layout.tableAt = get32(8);
    const std::size_t n = Word(b, 12);
    // Checked before the loop, whose last read is at 13 + 3 * n.
    if (14 + 3 * n > b.size()) return std::nullopt;
    for (std::size_t k = 0; k < n; ++k)
        layout.commands.emplace_back(b[14 + 3 * k], static_cast<std::uint16_t>(b[15 + 3 * k] | (b[16 + 3 * k] << 8)));
    layout.loader.assign(b.begin() + static_cast<std::ptrdiff_t>(14 + 3 * n), b.end());
    // Equality passes here, but WalkTable then finds no count word and RepackExepack returns an
    // empty vector.
    if (layout.tableAt > layout.loader.size()) return std::nullopt;
    return layout;
}

}  // namespace zarpack
