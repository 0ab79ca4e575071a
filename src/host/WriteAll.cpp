#include "host/WriteAll.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvix {

bool WriteResult::readerGone() const
{
    return error == EPIPE;
}

std::string WriteResult::reason() const
{
    return gaveUp && error == 0 ? "the output took nothing more" : std::strerror(error);
}

namespace {

// Whether a write may wait for a reader, not only for a disk.
bool MayStall(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// Waits until fd takes more, or the writer is to give up: false then.
bool AwaitRoom(int fd, const std::atomic<bool>* giveUp)
{
    for (;;) {
        if (giveUp && giveUp->load(std::memory_order_acquire))
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, giveUp ? int(kGiveUpTick.count()) : -1);
        // Ready, or an error or hang-up that the write itself will report.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;
    }
}

} // namespace

WriteResult WriteAll(int fd, std::span<const uint8_t> bytes, const WriteOptions& options)
{
    WriteResult result;
    // A pipe with room for one page takes PIPE_BUF bytes without waiting;
    // one that reports room and takes less is asked again.
    const bool careful = options.giveUp && MayStall(fd);
    int64_t offset = options.offset;
    while (!bytes.empty()) {
        if (careful && !AwaitRoom(fd, options.giveUp)) {
            result.gaveUp = true;
            return result;
        }
        const std::size_t size = careful ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
        const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), size) : ::pwrite(fd, bytes.data(), size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor made non-blocking: wait until it takes more.
                if (!AwaitRoom(fd, options.giveUp)) {
                    result.gaveUp = true;
                    return result;
                }
                continue;
            }
            result.error = errno;
            return result;
        }
        if (n == 0) {
            result.error = EIO;
            return result;
        }
        bytes = bytes.subspan(std::size_t(n));
        result.written += std::size_t(n);
        if (offset >= 0)
            offset += n;
    }
    return result;
}

WriteResult WriteAll(int fd, std::string_view bytes, const WriteOptions& options)
{
    return WriteAll(fd, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), options);
}

} // namespace orvix
