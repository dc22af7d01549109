// Whether an MZ file is only the DOS stub of a new-style executable (Windows, OS/2, a DOS
// extender): the double word at 3Ch points inside the file at "NE", "LE", "LX" or
// "PE\0\0". zarpack refuses such a file, and Zarnith never hands one to a compressor, which
// would cut it to its stub.
//
// Plain C++ with no other library, so that both link it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace zarpack {

// Reads bytes of a file at an offset into `out`; how many it could read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;

// The kind ("NE", "PE", "LE" or "LX") of a file of fileSize bytes, read through readAt,
// or null for an old-style program.
const char* NewStyleKind(std::uint64_t fileSize, const ReadAt& readAt);
// The same for a file held whole.
const char* NewStyleKind(std::span<const std::uint8_t> file);

}  // namespace zarpack
