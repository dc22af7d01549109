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
#include <optional>
#include <span>

namespace zarpack {

// Where the double word at 3Ch of a header points (a new-style header, if there is
// one), and the kind of new-style executable ("NE", "PE", "LE", "LX") whose first bytes
// are at `at`, or nullptr.
std::optional<std::uint32_t> NewStyleOffset(std::span<const std::uint8_t> file);
const char* NewStyleSignature(std::span<const std::uint8_t> at);

// The kind of a file held whole, or nullptr for an old-style program.
const char* NewStyleKind(std::span<const std::uint8_t> file);

// The same for a file of fileSize bytes whose first 40h bytes (or all, when shorter) are
// `head`; readAt fills `out` from the file at an offset and says how many bytes it could.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;
const char* NewStyleKind(std::uint64_t fileSize, std::span<const std::uint8_t> head, const ReadAt& readAt);

}  // namespace zarpack
