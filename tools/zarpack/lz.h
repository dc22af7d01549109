// The compressed streams that the expander in stub.asm reads (their formats are
// described at the top of that file). Two codecs of one LZ77 family:
//   Fast  bit-tag flags and whole bytes, decoded with registers only; the parse is
//         optimal for its exact bit lengths.
//   Best  every decision, gamma-coded number and literal bit coded with an adaptive
//         binary range coder; each parse pass is chosen for the fewest bits under the
//         probabilities of the pass before.
//   Compact  the same coder over few contexts, for small programs: an expander of a
//         few hundred bytes (compact.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/zarpack/layout.h"

namespace zarpack {

enum class Codec : std::uint8_t { Fast, Best, Compact };

struct Encoded {
    std::vector<std::uint8_t> stream;  // up to and including the end mark
    // How far the expanded output may run ahead of the input read so far, at the end of
    // any step: the input must start at least this many bytes above the output.
    std::size_t margin = 0;
};

inline constexpr std::size_t kMaxMatch = 0xFF00;

Encoded Compress(std::span<const std::uint8_t> data, Codec codec);

// Expands a stream; nullopt when it is malformed, runs past its end or would write more
// than limit bytes. `consumed` receives the bytes read, end mark included.
std::optional<std::vector<std::uint8_t>> Expand(std::span<const std::uint8_t> stream, std::size_t limit, Codec codec,
                                                std::size_t* consumed = nullptr);

// Expands, as the expander does, within one memory: the output goes to mem[0..limit),
// the stream is read from mem[in..], so output that overtakes the input corrupts it.
// Returns the bytes produced.
std::optional<std::size_t> ExpandInPlace(std::span<std::uint8_t> mem, std::size_t in, std::size_t limit, Codec codec,
                                         std::size_t* consumed = nullptr);

}  // namespace zarpack
