// Writing a whole buffer to a descriptor, the one way the platform does it.
#pragma once
#include <cstddef>

namespace platform {

// Writes every byte to fd, going on after a signal and waiting while the descriptor would
// block; false when it refuses them (errno tells why). Async-signal-safe, so the terminal's
// signal handlers and a child between fork and exec may use it.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace platform
