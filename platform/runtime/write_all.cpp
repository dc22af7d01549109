/*
 * Loops over write, advancing past whatever part was accepted, until nothing is left or an error
 * ends it; size 0 succeeds without a call.
 */
#include "platform/runtime/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The poll result is not needed: once ready or after 100 ms, the next write decides.
            struct pollfd pfd {
                fd, POLLOUT, 0
            };
            ::poll(&pfd, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform
