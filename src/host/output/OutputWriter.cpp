/*
 * Runs a caller's loop on a thread and writes its bytes to a descriptor, in a way that lets the
 * end of the run abandon an output that has stopped taking them. Write keeps the time of the last
 * progress, Stalled judges its age, and Join, while it waits for the loop, raises the give-up flag
 * that the writes in progress are handed. The first error is kept and turns later writes away.
 */
#include "host/output/OutputWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/Visible.h"

namespace orvix {

namespace {

// A descriptor that fstat fails on counts as one that may stall, so it is written in pieces and
// can be given up.
bool MayStall(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

} // namespace

int OpenOutputFile(const std::string& path, std::string_view what, std::string& error)
{
    if (path == "-")
        return STDOUT_FILENO;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        error = "cannot write " + std::string(what) + " to " + Visible(path) + ": " + std::strerror(errno);
    return fd;
}

OutputWriter::OutputWriter(int fd, bool closeAtEnd, std::function<void(int)> failed)
    : fd_(fd), closeAtEnd_(closeAtEnd), mayStall_(MayStall(fd)), failed_(std::move(failed))
{
}

bool OutputWriter::Stalled() const
{
    // Zero means that no write is under way, so an idle writer is never stalled.
    const int64_t since = waitingSince_.load(std::memory_order_relaxed);
    return mayStall_ && since != 0 && std::chrono::steady_clock::duration(Now() - since) >= kStalledFor;
}

OutputWriter::~OutputWriter() { Join(); }

void OutputWriter::Start(std::function<void()> loop)
{
    thread_ = std::thread([this, loop = std::move(loop)] {
        // A reader of the output that went away shows here as EPIPE.
        sigset_t all;
        // With SIGPIPE blocked, a write to a closed pipe returns its error instead of ending the
        // process.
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
    // An output that may wait on a reader is written a piece at a time, as
    // much as it can take at once: each piece it takes shows that it still
    // moves.
    WriteResult result;
    waitingSince_.store(Now(), std::memory_order_relaxed);
    while (!bytes.empty() && result.ok()) {
        // Where PIPE_BUF is 4096, 10000 bytes go out as pieces of 4096, 4096 and 1808.
        const std::size_t piece = mayStall_ ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
        const WriteResult part = WriteAll(fd_, bytes.first(piece), {offset, &giveUp_});
        if (part.written > 0)
            waitingSince_.store(Now(), std::memory_order_relaxed);
        result.written += part.written;
        result.error = part.error;
        result.gaveUp = part.gaveUp;
        bytes = bytes.subspan(part.written);
        // A negative offset is passed on unchanged for each piece.
        if (offset >= 0)
            offset += int64_t(part.written);
    }
    waitingSince_.store(0, std::memory_order_relaxed);
    if (result.error != 0) {
        // Only the change from 0 reports, so the callback runs at most once.
        int expected = 0;
        if (error_.compare_exchange_strong(expected, result.error) && failed_)
            failed_(result.error);
        // Set again after the callback, which may have changed errno.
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
    // Set before the wait, so a later call, such as the destructor's, returns at once.
    joined_ = true;
    if (thread_.joinable()) {
        const auto began = std::chrono::steady_clock::now();
        while (!loopEnded_) {
            // A regular file is never given up: a disk takes its bytes.
            if (mayStall_ && (Stalled() || std::chrono::steady_clock::now() - began >= kMostAtEnd)) {
                giveUp_.store(true, std::memory_order_release);
                break;
            }
            // The wait is timed because a write that stalls notifies nobody; the tests above have
            // to be run again each tick.
            ended_.wait_for(lock, kGiveUpTick);
        }
        // The thread takes this mutex to report its end; joining with it held would deadlock after
        // a give-up.
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
    }
    if (closeAtEnd_ && fd_ >= 0 && ::close(fd_) != 0) {
        // An error from close is kept only if no write failed before it.
        int expected = 0;
        error_.compare_exchange_strong(expected, errno);
    }
}

} // namespace orvix
