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

void Trace::Delivered(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    const uint64_t micros = time_.MicrosOfPush();
    Append(bytes, [micros](std::size_t) { return micros; });
}

// A source with a time of its own: each piece is stamped with the time of
// its first byte on the source's timeline.
void Trace::DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time)
{
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    Append(bytes, [&time](std::size_t index) {
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(time.OfByte(index)).count();
        return uint64_t(std::max<int64_t>(0, at));
    });
}

void Trace::Sent(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    const uint64_t micros = time_.MicrosOfPush();
    Append(bytes, [micros](std::size_t) { return micros; }, kSentSlot);
}

template <class MicrosOf>
void Trace::Append(std::span<const uint8_t> bytes, MicrosOf microsOf, uint16_t flags)
{
    std::unique_lock lock(mutex_);
    for (std::size_t done = 0; done < bytes.size();) {
        if (head_ - tail_ == kSlots) {
            sourceWaiting_ = true;
            wake_.notify_one();
            const auto mayWait = [&] { return hold_.mayWait() && !finishing_ && !failed_; };
            space_.wait(lock, [&] { return head_ - tail_ < kSlots || !mayWait(); });
            sourceWaiting_ = false;
            if (head_ - tail_ == kSlots && !failed_) {
                lost_.fetch_add(bytes.size() - done, std::memory_order_relaxed);
                return;
            }
        }
        if (finishing_ || failed_)
            return;
        Slot& slot = slots_[head_ % kSlots];
        const std::size_t n = std::min(kSlotBytes, bytes.size() - done);
        slot.micros = microsOf(done);
        slot.size = uint16_t(n | flags);
        slot.input = flags ? 0 : input_;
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
    auto sentLine = [&line](TraceMessage message) {
        message.sent = true;
        line(message);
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
            if (slot.size & kSentSlot)
                for (uint32_t b = 0; b < (slot.size & ~kSentSlot); ++b)
                    sentFramer_.Feed(slot.bytes[b], slot.micros, 0, sentLine);
            else
                for (uint32_t b = 0; b < slot.size; ++b)
                    framer_.Feed(slot.bytes[b], slot.micros, slot.input, line);
            if ((i + 1) % kHandBack == 0 && i + 1 < head)
                HandBack(i + 1);
        }
        if (finishing) {
            framer_.End(line);
            sentFramer_.End(sentLine);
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
