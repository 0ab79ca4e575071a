#include "host/output/OutputWriter.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvix {

OutputWriter::OutputWriter(int fd, bool closeAtEnd, std::function<void(int)> failed)
    : fd_(fd), closeAtEnd_(closeAtEnd), failed_(std::move(failed))
{
}

OutputWriter::~OutputWriter() { Join(); }

void OutputWriter::Start(std::function<void()> loop)
{
    thread_ = std::thread([this, loop = std::move(loop)] {
        // A reader of the output that went away shows here as EPIPE.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        loop();
        {
            std::lock_guard lock(mutex_);
            loopEnded_ = true;
        }
        ended_.notify_all();
    });
}

WriteResult OutputWriter::Write(std::span<const uint8_t> bytes, int64_t offset)
{
    if (error_.load(std::memory_order_relaxed) != 0)
        return {error_.load(std::memory_order_relaxed)};
    if (givenUp())
        return {0, 0, true};
    // Every write of a stalled output is cut into pieces it can take at
    // once, so that it sees the give-up within a tick; the count of bytes
    // taken tells Join and Sync that it still moves.
    WriteResult result;
    while (!bytes.empty() && result.ok()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 << 16);
        const WriteResult part = WriteAll(fd_, bytes.first(piece), {offset, &giveUp_});
        taken_.fetch_add(part.written, std::memory_order_relaxed);
        result.written += part.written;
        result.error = part.error;
        result.gaveUp = part.gaveUp;
        bytes = bytes.subspan(part.written);
        if (offset >= 0)
            offset += int64_t(part.written);
    }
    if (result.error != 0) {
        int expected = 0;
        if (error_.compare_exchange_strong(expected, result.error) && failed_)
            failed_(result.error);
        errno = result.error;
    }
    return result;
}

WriteResult OutputWriter::Write(std::string_view bytes)
{
    return Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void OutputWriter::Join()
{
    std::unique_lock lock(mutex_);
    if (joined_)
        return;
    joined_ = true;
    if (thread_.joinable()) {
        const auto began = std::chrono::steady_clock::now();
        uint64_t seen = taken_.load(std::memory_order_relaxed);
        auto movedAt = began;
        while (!loopEnded_) {
            ended_.wait_for(lock, kGiveUpTick);
            const auto now = std::chrono::steady_clock::now();
            if (const uint64_t taken = taken_.load(std::memory_order_relaxed); taken != seen) {
                seen = taken;
                movedAt = now;
            }
            if (!loopEnded_ && (now - movedAt >= kStalledFor || now - began >= kMostAtEnd)) {
                giveUp_.store(true, std::memory_order_release);
                break;
            }
        }
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
    }
    if (closeAtEnd_ && fd_ >= 0 && ::close(fd_) != 0) {
        int expected = 0;
        error_.compare_exchange_strong(expected, errno);
    }
}

} // namespace orvix
