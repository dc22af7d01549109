// Little-endian 16-bit words in byte buffers, as MZ headers, EXEPACK's loader and the
// expander's fields hold them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace zarpack {

inline std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Stores the low 16 bits of v.
inline void PutWord(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace zarpack
