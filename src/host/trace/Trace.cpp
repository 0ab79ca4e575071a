#include "host/trace/Trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/Visible.h"

namespace orvix {

namespace {
constexpr std::size_t kWriteAt = 1 << 16; // bytes gathered before a write
} // namespace

int OpenTraceOutput(const std::string& path, std::string& error)
{
    if (path == "-")
        return STDOUT_FILENO;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        error = "cannot write the trace to " + Visible(path) + ": " + std::strerror(errno);
    return fd;
}

Trace::Trace(int fd, const TraceStyle& style, TraceTime& time, std::function<void(int)> failed)
    : fd_(fd), time_(time), failed_(std::move(failed)), slots_(new Slot[kSlots]), lines_(style)
{
    writer_ = std::thread([this] { WriterLoop(); });
}

Trace::~Trace()
{
    Finish();
}

void Trace::Delivered(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || error_.load(std::memory_order_relaxed) != 0)
        return;
    const uint64_t micros = time_.MicrosOfPush();
    Append(bytes, [micros](std::size_t) { return micros; });
}

// A source with a time of its own: each piece is stamped with the time of
// its first byte on the source's timeline.
void Trace::DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time)
{
    if (bytes.empty() || error_.load(std::memory_order_relaxed) != 0)
        return;
    Append(bytes, [&time](std::size_t index) {
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(time.OfByte(index)).count();
        return uint64_t(std::max<int64_t>(0, at));
    });
}

template <class MicrosOf>
void Trace::Append(std::span<const uint8_t> bytes, MicrosOf microsOf)
{
    std::unique_lock lock(mutex_);
    for (std::size_t done = 0; done < bytes.size();) {
        if (head_ - tail_ == kSlots) {
            sourceWaiting_ = true;
            wake_.notify_one();
            space_.wait(lock, [&] { return head_ - tail_ < kSlots || finishing_ || error_ != 0; });
            sourceWaiting_ = false;
        }
        if (finishing_ || error_ != 0)
            return;
        Slot& slot = slots_[head_ % kSlots];
        const std::size_t n = std::min(kSlotBytes, bytes.size() - done);
        slot.micros = microsOf(done);
        slot.size = uint32_t(n);
        std::copy_n(bytes.begin() + std::ptrdiff_t(done), n, slot.bytes.begin());
        ++head_;
        done += n;
    }
    if (writerSleeping_ && head_ - tail_ >= kWakeAt) {
        writerSleeping_ = false;
        wake_.notify_one();
    }
}

void Trace::Sync()
{
    std::unique_lock lock(mutex_);
    if (finished_)
        return;
    const uint64_t target = head_;
    syncWanted_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return writtenUpTo_ >= target || finished_; });
}

void Trace::Finish()
{
    {
        std::lock_guard lock(mutex_);
        if (finished_ || finishing_)
            return;
        finishing_ = true;
    }
    wake_.notify_one();
    space_.notify_all();
    writer_.join();
    if (fd_ != STDOUT_FILENO && fd_ >= 0 && ::close(fd_) != 0 && error_ == 0)
        error_ = errno;
}

void Trace::HandBack(uint64_t tail)
{
    std::lock_guard lock(mutex_);
    tail_ = tail;
    if (sourceWaiting_)
        space_.notify_one();
}

void Trace::WriteOut(std::string& out)
{
    std::size_t done = 0;
    while (error_ == 0 && done < out.size()) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno != EINTR) {
            const int err = errno;
            {
                std::lock_guard lock(mutex_);
                error_ = err;
            }
            space_.notify_all(); // a waiting source no longer waits
            if (failed_)
                failed_(err);
        }
    }
    out.clear();
}

void Trace::WriterLoop()
{
    // Signals are the host's business, on its own threads; a reader of the
    // output that went away shows here as EPIPE.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::string out;
    out.reserve(2 * kWriteAt);
    auto line = [this, &out](const TraceMessage& message) {
        if (error_ != 0)
            return;
        lines_.Append(out, message);
        if (out.size() >= kWriteAt)
            WriteOut(out);
    };
    for (;;) {
        uint64_t head = 0, tail = 0;
        bool finishing = false;
        {
            std::unique_lock lock(mutex_);
            writerSleeping_ = true;
            wake_.wait_for(lock, kLatency,
                           [&] { return finishing_ || syncWanted_ || sourceWaiting_ || head_ - tail_ >= kWakeAt; });
            writerSleeping_ = false;
            syncWanted_ = false;
            finishing = finishing_;
            head = head_;
            tail = tail_;
        }
        // Everything handed until now; slots are handed back a stretch at
        // a time.
        for (uint64_t i = tail; i < head; ++i) {
            const Slot& slot = slots_[i % kSlots];
            for (uint32_t b = 0; b < slot.size; ++b)
                framer_.Feed(slot.bytes[b], slot.micros, line);
            if ((i + 1) % kHandBack == 0 && i + 1 < head)
                HandBack(i + 1);
        }
        if (finishing)
            framer_.End(line);
        WriteOut(out);
        {
            std::lock_guard lock(mutex_);
            tail_ = head;
            writtenUpTo_ = head;
            if (finishing)
                finished_ = true;
            if (sourceWaiting_)
                space_.notify_one();
        }
        written_.notify_all();
        if (finishing)
            return;
    }
}

} // namespace orvix
