#include "host/trace/Trace.h"

#include <unistd.h>

#include <algorithm>

namespace orvix {

namespace {
constexpr std::size_t kWriteAt = 1 << 16; // bytes gathered before a write
} // namespace

int OpenTraceOutput(const std::string& path, std::string& error) { return OpenOutputFile(path, "the trace", error); }

Trace::Trace(int fd, const TraceStyle& style, TraceTime& time, std::function<void(int)> failed)
    : time_(time), slots_(new Slot[kSlots]), lines_(style),
      writer_(fd, fd != STDOUT_FILENO, [this, failed = std::move(failed)](int err) {
          {
              std::lock_guard lock(mutex_);
              failed_ = true;
          }
          space_.notify_all(); // a waiting source no longer waits
          if (failed)
              failed(err);
      })
{
    writer_.Start([this] { WriterLoop(); });
}

Trace::~Trace()
{
    Finish();
}

void Trace::Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, const SourceTime* time)
{
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!time) {
        const uint64_t micros = time_.MicrosOfPush();
        lock.lock();
        Append(lock, bytes, messages, [micros](std::size_t) { return micros; }, 0);
        return;
    }
    // Each byte with its time on the source's timeline.
    lock.lock();
    Append(lock, bytes, messages, [time](std::size_t index) {
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(time->OfByte(index)).count();
        return uint64_t(std::max<int64_t>(0, at));
    }, 0);
}

void Trace::Sent(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    const uint64_t micros = time_.MicrosOfPush();
    constexpr std::size_t kAtOnce = 64;
    std::array<FramedMessage, kAtOnce> room;
    std::unique_lock lock(mutex_);
    for (std::size_t done = 0; done < bytes.size(); done += kAtOnce) {
        const std::span<const uint8_t> piece = bytes.subspan(done, std::min(kAtOnce, bytes.size() - done));
        std::size_t n = 0;
        sentFramer_.Frame(piece, [&](const FramedMessage& message) { room[n++] = message; });
        Append(lock, piece, std::span<const FramedMessage>(room.data(), n), [micros](std::size_t) { return micros; },
               kSent);
    }
}

template <class MicrosOf>
void Trace::Append(std::unique_lock<std::mutex>& lock, std::span<const uint8_t> bytes,
                   std::span<const FramedMessage> messages, MicrosOf microsOf, uint8_t flags)
{
    std::size_t left = bytes.size(); // not yet in a slot
    for (const FramedMessage& message : messages) {
        for (uint32_t done = 0; done < message.length;) {
            if (head_ - tail_ == kSlots) {
                sourceWaiting_ = true;
                wake_.notify_one();
                const auto mayWait = [&] { return hold_.mayWait() && !finishing_ && !failed_; };
                space_.wait(lock, [&] { return head_ - tail_ < kSlots || !mayWait(); });
                sourceWaiting_ = false;
                if (head_ - tail_ == kSlots && !failed_) {
                    lost_.fetch_add(left, std::memory_order_relaxed);
                    return;
                }
            }
            if (finishing_ || failed_)
                return;
            Slot& slot = slots_[head_ % kSlots];
            const uint32_t n = std::min<uint32_t>(kSlotBytes, message.length - done);
            const bool first = done == 0, last = done + n == message.length;
            slot.micros = microsOf(message.offset + done + n - 1);
            slot.size = uint8_t(n);
            slot.flags = uint8_t(flags | (first && message.starts ? kStarts : 0) | (last && message.whole ? kWhole : 0) |
                                 (message.running ? kRunning : 0) | (first && message.cutsShort ? kCutsShort : 0) |
                                 (message.realTime() ? kAlone : 0));
            slot.status = message.status;
            slot.input = flags & kSent ? 0 : input_;
            std::copy_n(bytes.begin() + std::ptrdiff_t(message.offset + done), n, slot.bytes.begin());
            ++head_;
            done += n;
            left -= n;
        }
    }
    if (writerSleeping_ && head_ - tail_ >= kWakeAt) {
        writerSleeping_ = false;
        wake_.notify_one();
    }
}

TracePart Trace::PartOf(const Slot& slot)
{
    return TracePart{{slot.bytes.data(), slot.size}, slot.status, bool(slot.flags & kStarts), bool(slot.flags & kWhole),
                     bool(slot.flags & kRunning), bool(slot.flags & kCutsShort), bool(slot.flags & kAlone), slot.micros,
                     slot.input};
}

void Trace::Sync()
{
    std::unique_lock lock(mutex_);
    if (finished_)
        return;
    const uint64_t target = head_;
    syncWanted_ = true;
    wake_.notify_one();
    writer_.WaitWhileMoving(lock, written_, [&] { return writtenUpTo_ >= target || finished_; });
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
    writer_.Join();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    written_.notify_all();
}

void Trace::HandBack(uint64_t tail)
{
    std::lock_guard lock(mutex_);
    tail_ = tail;
    if (sourceWaiting_)
        space_.notify_one();
}

bool Trace::WriteOut(std::string& out, std::vector<uint32_t>& lineBytes)
{
    const WriteResult result = writer_.Write(out);
    if (!result.ok() && writer_.givenUp()) {
        // The lines that did not go out whole: one line a message.
        std::size_t whole = std::size_t(std::count(out.begin(), out.begin() + std::ptrdiff_t(result.written), '\n'));
        for (; whole < lineBytes.size(); ++whole)
            lost_.fetch_add(lineBytes[whole], std::memory_order_relaxed);
    }
    out.clear();
    lineBytes.clear();
    return result.ok();
}

void Trace::WriterLoop()
{
    std::string out;
    out.reserve(2 * kWriteAt);
    std::vector<uint32_t> lineBytes; // the bytes of each line in `out`
    lineBytes.reserve(kWriteAt / 8);
    bool writing = true; // until the output failed or was given up
    auto line = [&](const TraceMessage& message) {
        if (!writing) {
            if (writer_.givenUp())
                lost_.fetch_add(message.bytes.size() - (message.running ? 1 : 0), std::memory_order_relaxed);
            return;
        }
        lines_.Append(out, message);
        lineBytes.push_back(uint32_t(message.bytes.size() - (message.running ? 1 : 0)));
        if (out.size() >= kWriteAt)
            writing = WriteOut(out, lineBytes);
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
            (slot.flags & kSent ? sent_ : received_).Put(PartOf(slot), line);
            if ((i + 1) % kHandBack == 0 && i + 1 < head)
                HandBack(i + 1);
        }
        if (finishing) {
            received_.End(line);
            sent_.End(line);
        }
        if (writing && !out.empty())
            writing = WriteOut(out, lineBytes);
        {
            std::lock_guard lock(mutex_);
            tail_ = head;
            writtenUpTo_ = head;
            if (sourceWaiting_)
                space_.notify_one();
        }
        written_.notify_all();
        if (finishing)
            return;
    }
}

} // namespace orvix
