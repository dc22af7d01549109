#include "tools/zarpack/new_style.h"

#include <algorithm>
#include <cstring>

namespace zarpack {

const char* NewStyleKind(std::uint64_t fileSize, const ReadAt& readAt) {
    if (fileSize < 0x40) return nullptr;
    std::uint8_t pointer[4] = {};
    if (readAt(0x3C, pointer) != sizeof pointer) return nullptr;
    const std::uint32_t at = pointer[0] | pointer[1] << 8 | pointer[2] << 16 | static_cast<std::uint32_t>(pointer[3]) << 24;
    if (at == 0 || at > fileSize - 2) return nullptr;
    std::uint8_t sign[4] = {};
    const std::size_t got = readAt(at, std::span(sign, static_cast<std::size_t>(std::min<std::uint64_t>(4, fileSize - at))));
    if (got < 2) return nullptr;
    static const char* const kinds[] = {"PE", "NE", "LE", "LX"};
    for (const char* kind : kinds) {
        if (sign[0] == kind[0] && sign[1] == kind[1]) {
            if (kind[0] == 'P' && (got < 4 || sign[2] != 0 || sign[3] != 0)) continue;
            return kind;
        }
    }
    return nullptr;
}

const char* NewStyleKind(std::span<const std::uint8_t> file) {
    return NewStyleKind(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
        if (offset >= file.size()) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), file.size() - static_cast<std::size_t>(offset));
        std::memcpy(out.data(), file.data() + offset, n);
        return n;
    });
}

}  // namespace zarpack
