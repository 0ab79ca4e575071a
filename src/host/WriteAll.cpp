/*
 * Loops over write(2) until a buffer is used up, and hands back the errno of the call that stopped
 * it, which WriteResult then sorts or puts into words.
 */
#include "host/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvix {

bool WriteResult::readerGone() const
{
    return error == EPIPE;
}

std::string WriteResult::reason() const
{
    return std::strerror(error);
}

WriteResult WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor someone made non-blocking: wait until it takes more.
                pollfd p{fd, POLLOUT, 0};
                // An interrupted wait goes back to write as well, which finds out afresh whether
                // there is room; another poll failure leaves its own errno for the return below.
                if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return {errno};
        }
        if (n == 0)
            return {EIO};
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

} // namespace orvix
