/*
 * Finds the newer header that an MZ file may carry: the offset stored at 3Ch leads to a signature,
 * which is matched against four known kinds.
 */
#include "tools/zarpack/new_style.h"

#include <algorithm>
#include <array>

#include "tools/zarpack/words.h"

namespace zarpack {

std::optional<std::uint32_t> NewStyleOffset(std::span<const std::uint8_t> file) {
    // The offset's four bytes end at 40h; this minimum also keeps file.size() - 2 below from
    // wrapping.
    if (file.size() < 0x40) return std::nullopt;
    const std::uint32_t at = Word(file, 0x3C) | (static_cast<std::uint32_t>(Word(file, 0x3E)) << 16);
    if (at == 0) return std::nullopt;
    return at;
}

const char* NewStyleSignature(std::span<const std::uint8_t> at) {
    if (at.size() < 2) return nullptr;
    static const char* const kinds[] = {"PE", "NE", "LE", "LX"};
    for (const char* kind : kinds) {
        if (at[0] == kind[0] && at[1] == kind[1]) {
            // PE counts only with two zero bytes after it; the others need just their letters.
            if (kind[0] == 'P' && (at.size() < 4 || at[2] != 0 || at[3] != 0)) continue;
            return kind;
        }
    }
    return nullptr;
}

const char* NewStyleKind(std::span<const std::uint8_t> file) {
    const auto at = NewStyleOffset(file);
    if (!at || *at > file.size() - 2) return nullptr;
    return NewStyleSignature(file.subspan(*at));
}

const char* NewStyleKind(std::uint64_t fileSize, std::span<const std::uint8_t> head, const ReadAt& readAt) {
    const auto at = NewStyleOffset(head);
    if (!at || *at > fileSize - 2) return nullptr;
    std::array<std::uint8_t, 4> signature{};
    // Offset 100h in a file of 102h bytes leaves 2 to read.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(signature.size(), fileSize - *at));
    const std::size_t got = readAt(*at, std::span(signature).first(wanted));
    // Judging only the bytes read keeps the array's initial zeros from passing for those after PE.
    return NewStyleSignature(std::span<const std::uint8_t>(signature).first(std::min(got, wanted)));
}

}  // namespace zarpack
