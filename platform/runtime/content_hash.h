// The one content hash of Zarnith's records: SHA-256, written as 64 lowercase hex
// digits, so that a user can check any hash a record gives with sha256sum.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// SHA-256 over data given in pieces.
class ContentHash {
public:
    ContentHash();
    void Add(const void* data, std::size_t size);
    void Add(std::string_view data) { Add(data.data(), data.size()); }
    // The hash in hex; the object is spent afterwards.
    std::string Hex();

private:
    void Block(const std::uint8_t* block);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

std::string HashOf(std::string_view data);
// The hash of the plain file at a host path, read without following a link; empty when
// it cannot be read.
std::string HashOfFile(const std::string& hostPath);
// The hash of what an open plain file holds from where it is read to its end.
std::string HashOfOpenFile(int fd);

}  // namespace platform
