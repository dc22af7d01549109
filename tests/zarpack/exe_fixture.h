// Builders of test programs: images of a given kind and MZ files around them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarpack_test {

using Bytes = std::vector<std::uint8_t>;

// Pseudo-random bytes, reproducible from the seed.
inline Bytes Noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

// Something like a program: code-like byte pairs from a small alphabet, English-like
// text, a table and a run of zeros, `n` bytes in all.
inline Bytes ProgramLike(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"file ",  "cannot ", "open ", "the ", "program ", "memory ",   "error ",
                                        "drive ", "press ",  "any ",  "key ", "to ",      "continue ", "\r\n"};
    static const std::uint8_t ops[] = {0x8B, 0x89, 0x50, 0x58, 0xE8, 0x74, 0x75, 0xEB, 0xC3, 0xB8, 0x03, 0x2B};
    Bytes b;
    while (b.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 16;
        if (pick < 8) {
            b.push_back(ops[(seed >> 20) % 12]);
            b.push_back(static_cast<std::uint8_t>((seed >> 8) & 0x3F));
        } else if (pick < 14) {
            for (const char* w = words[(seed >> 22) % 14]; *w; ++w) b.push_back(static_cast<std::uint8_t>(*w));
        } else if (pick == 14) {
            for (int k = 0; k < 32; ++k) b.push_back(static_cast<std::uint8_t>(k * k));
        } else {
            b.insert(b.end(), (seed >> 24) % 200, 0);
        }
    }
    b.resize(n);
    return b;
}

struct ExeLayout {
    Bytes image;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> relocations;  // segment, offset
    std::uint16_t ss = 0, sp = 0x400, cs = 0, ip = 0;
    std::uint16_t minAlloc = 0x40, maxAlloc = 0xFFFF;
    std::uint16_t headerParagraphs = 32;  // 512 bytes, as linkers write them
};

inline void Put16(Bytes& b, std::size_t at, std::uint64_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline Bytes MakeExe(const ExeLayout& s) {
    Bytes f(s.headerParagraphs * 16u, 0);
    const std::size_t size = f.size() + s.image.size();
    f[0] = 'M';
    f[1] = 'Z';
    Put16(f, 2, size % 512);
    Put16(f, 4, (size + 511) / 512);
    Put16(f, 6, s.relocations.size());
    Put16(f, 8, s.headerParagraphs);
    Put16(f, 0x0A, s.minAlloc);
    Put16(f, 0x0C, s.maxAlloc);
    Put16(f, 0x0E, s.ss);
    Put16(f, 0x10, s.sp);
    Put16(f, 0x14, s.ip);
    Put16(f, 0x16, s.cs);
    Put16(f, 0x18, 0x40);
    for (std::size_t k = 0; k < s.relocations.size(); ++k) {
        Put16(f, 0x40 + 4 * k, s.relocations[k].second);
        Put16(f, 0x42 + 4 * k, s.relocations[k].first);
    }
    f.insert(f.end(), s.image.begin(), s.image.end());
    return f;
}

}  // namespace zarpack_test
