// Programs packed with Microsoft EXEPACK: a run-length stream expanded backwards in
// place by a small loader at CS:0, with the relocations in the loader's own table.
// zarpack packs the real image instead, keeping what it takes to write the EXEPACK'd
// bytes back exactly.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace zarpack {

struct Program;

struct ExepackLayout {
    std::uint32_t prefix = 0;   // bytes at the start that the stream leaves as they are
    std::uint32_t padding = 0;  // 0FFh bytes between the stream and the loader
    // The stream's commands from the top down: the command byte and its length.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> commands;
    // The loader: its fields, code and relocation table (offsets replaced by their
    // places in the program's sorted relocation list, less their own place).
    std::vector<std::uint8_t> loader;
    std::uint32_t tableAt = 0;  // where the relocation table starts in `loader`
};

// The program EXEPACK's loader would start, with the layout that rebuilds the packed
// image; nullopt when `packed` is no EXEPACK'd program this can rebuild exactly.
std::optional<Program> UnpackExepack(const Program& packed);

// The EXEPACK'd load image back from the expanded one.
std::vector<std::uint8_t> RepackExepack(const std::vector<std::uint8_t>& image,
                                        const std::vector<std::uint32_t>& relocations, const ExepackLayout& layout);

// Bytes of the image the loader expands.
std::size_t ExepackImageSize(const ExepackLayout& layout);

// The layout as bytes, and back (nullopt when damaged).
std::vector<std::uint8_t> SaveLayout(const ExepackLayout& layout);
std::optional<ExepackLayout> LoadLayout(const std::vector<std::uint8_t>& bytes);

}  // namespace zarpack
