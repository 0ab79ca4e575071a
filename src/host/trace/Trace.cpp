/*
 * Two ends share a fixed ring of slots under one mutex. Framed and Sent pack framed messages into
 * slots and advance head_; a writer thread unpacks them, gathers the parts into messages, formats
 * lines, writes them in batches and advances tail_. Slots between the two counters belong to the
 * writer, which reads them without the lock. Sync waits for the writer to pass the head it saw,
 * and Finish lets the writer drain the ring once more before it joins it.
 */
#include "host/trace/Trace.h"

#include <unistd.h>

#include <algorithm>

namespace orvix {

namespace {
// WriterLoop reserves twice this, because a batch passes the mark by the line that reaches it.
constexpr std::size_t kWriteAt = 1 << 16; // bytes gathered before a write
} // namespace

Trace::Trace(int fd, const TraceStyle& style, TraceTime& time, std::function<void(int)> failed)
    : time_(time), slots_(new Slot[kSlots]), lines_(style),
      writer_(fd, fd != STDOUT_FILENO, [this, failed = std::move(failed)](int err) {
          {
              // failed_ is atomic, yet set under the mutex: otherwise a source that had just
              // tested its wait condition could miss the notify and sleep on.
              std::lock_guard lock(mutex_);
              failed_ = true;
          }
          space_.notify_all(); // a waiting source no longer waits
          if (failed)
              failed(err);
      })
{
    // Started in the body, when all the members WriterLoop uses are constructed.
    writer_.Start([this] { WriterLoop(); });
}

Trace::~Trace()
{
    Finish();
}

void Trace::Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, const SourceTime* time)
{
    // A shortcut without the lock; Append tests failed_ again under it.
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    int64_t atNanos = 0;
    uint32_t perByteNanos = 0;
    if (time) {
        // Each byte with its time on the source's timeline.
        atNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time->at).count();
        // A negative spacing becomes 0, and one beyond 32 bits of nanoseconds (about 4.29 s) stays
        // at that limit.
        perByteNanos = uint32_t(std::clamp<int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(time->perByte).count(), 0, UINT32_MAX));
    } else {
        atNanos = int64_t(time_.MicrosOfPush()) * 1000;
    }
    std::unique_lock lock(mutex_);
    Append(lock, bytes, messages, atNanos, perByteNanos, false);
}

void Trace::Sent(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || failed_.load(std::memory_order_relaxed))
        return;
    const int64_t atNanos = int64_t(time_.MicrosOfPush()) * 1000;
    constexpr std::size_t kAtOnce = 64;
    std::array<FramedMessage, kAtOnce> room;
    std::unique_lock lock(mutex_);
    // Pieces keep `room` a fixed size: 150 bytes go as 64, 64 and 22. The framer keeps its state
    // between them, and message offsets count from the start of the piece, which is why Append
    // gets the piece and not `bytes`.
    for (std::size_t done = 0; done < bytes.size(); done += kAtOnce) {
        const std::span<const uint8_t> piece = bytes.subspan(done, std::min(kAtOnce, bytes.size() - done));
        std::size_t n = 0;
        sentFramer_.Frame(piece, [&](const FramedMessage& message) { room[n++] = message; });
        Append(lock, piece, std::span<const FramedMessage>(room.data(), n), atNanos, 0, true);
    }
}

void Trace::Append(std::unique_lock<std::mutex>& lock, std::span<const uint8_t> bytes,
                   std::span<const FramedMessage> messages, int64_t atNanos, uint32_t perByteNanos, bool sent)
{
    std::size_t left = bytes.size(); // not yet in a slot
    Slot* slot = nullptr;            // the slot being filled, not yet handed to the writer
    // head_ moves only once a slot is filled, so the writer never sees a half-filled one.
    const auto handOver = [&] {
        if (slot)
            ++head_;
        slot = nullptr;
    };
    for (const FramedMessage& message : messages) {
        for (uint32_t done = 0; done < message.length;) {
            // At 45 bytes used a slot is closed; at 44 there is still room for the head and at
            // least one byte, so each pass makes progress.
            if (slot && slot->used + kPartHead >= kSlotBytes)
                handOver();
            if (!slot) {
                // The counters run on without wrapping to the ring's size; their difference is the
                // number of slots in use, and the index is taken modulo kSlots.
                if (head_ - tail_ == kSlots) {
                    sourceWaiting_ = true;
                    wake_.notify_one();
                    const auto mayWait = [&] {
                        return hold_.mayWait() && !finishing_ && !failed_;
                    };
                    // The wait releases the mutex. No slot is being filled at this point, so
                    // nothing half done is exposed meanwhile.
                    space_.wait(lock, [&] { return head_ - tail_ < kSlots || !mayWait(); });
                    sourceWaiting_ = false;
                    if (head_ - tail_ == kSlots && !failed_) {
                        // The rest of these bytes is dropped in one go, including the remainder of
                        // a message whose first part is already in the ring.
                        lost_.fetch_add(left, std::memory_order_relaxed);
                        return;
                    }
                }
                if (finishing_ || failed_)
                    return;
                slot = &slots_[head_ % kSlots];
                const std::size_t first = message.offset + done;
                // With 320000 ns a byte, a slot that begins at offset 10 is stamped 3.2 ms after
                // the push's first byte.
                slot->atNanos = atNanos + int64_t(perByteNanos) * int64_t(first);
                slot->perByteNanos = perByteNanos;
                slot->input = sent ? 0 : input_;
                slot->used = 0;
                slot->sent = sent;
            }
            const bool running = done == 0 && message.running;
            // A message longer than the room is split: 100 bytes from an empty slot on, without
            // running status, go as 46, 46 and 8. The first part carries kStarts and the last
            // kWhole.
            const std::size_t room = kSlotBytes - slot->used - (running ? 3 : 2);
            const uint32_t n = std::min<uint32_t>(uint32_t(room), message.length - done);
            const bool first = done == 0, last = done + n == message.length;
            uint8_t* out = slot->data.data() + slot->used;
            *out++ = uint8_t((first && message.starts ? kStarts : 0) | (last && message.whole ? kWhole : 0) |
                             (running ? kRunning : 0) | (first && message.cutsShort ? kCutsShort : 0) |
                             (message.realTime() ? kAlone : 0));
            *out++ = uint8_t(n);
            if (running)
                *out++ = message.status;
            out = std::copy_n(bytes.begin() + std::ptrdiff_t(message.offset + done), n, out);
            slot->used = uint8_t(out - slot->data.data());
            done += n;
            left -= n;
        }
    }
    handOver();
    // Clearing the flag here keeps later pushes from notifying again before the writer has run.
    // Below kWakeAt no wake is needed, as the writer's own timeout collects the slots.
    if (writerSleeping_ && head_ - tail_ >= kWakeAt) {
        writerSleeping_ = false;
        wake_.notify_one();
    }
}

template <class Line>
void Trace::Unpack(const Slot& slot, TraceGather& gather, Line& line)
{
    int64_t byte = 0; // of the slot's
    for (std::size_t at = 0; at < slot.used;) {
        const uint8_t flags = slot.data[at++];
        const uint8_t length = slot.data[at++];
        const uint8_t status = flags & kRunning ? slot.data[at++] : 0;
        byte += length;
        // The time of the part's last byte: a first part of 3 bytes in a slot at 1000000 ns,
        // 320000 ns apart, gives 1640000 ns, or 1640 microseconds.
        const int64_t lastNanos = slot.atNanos + int64_t(slot.perByteNanos) * (byte - 1);
        const uint64_t micros = uint64_t(std::max<int64_t>(0, lastNanos / 1000));
        gather.Put(TracePart{{slot.data.data() + at, length}, status, bool(flags & kStarts), bool(flags & kWhole),
                             bool(flags & kRunning), bool(flags & kCutsShort), bool(flags & kAlone), micros,
                             slot.input},
                   line);
        at += length;
    }
}

void Trace::Sync()
{
    std::unique_lock lock(mutex_);
    if (finished_)
        return;
    // Slots handed over after this point do not prolong the wait.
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
    // Joined without the mutex, which the writer needs for its last round. finished_ is set
    // afterwards and releases a Sync still waiting.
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
    // From here the source may overwrite the slots before `tail`. writtenUpTo_ stays put, since
    // their lines may still sit in the batch.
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
    // Cleared after a failure too, so that no batch is offered twice.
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
        // After a failure the loop still drains slots, but formats nothing.
        if (!writing) {
            // Under running status the message's bytes include a status byte the source did not
            // hand over, so a three-byte message counts as 2.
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
            // The timeout is as good as a wake: the round goes on with whatever is there, so a
            // quiet stream is written too.
            wake_.wait_for(lock, kLatency,
                           [&] { return finishing_ || syncWanted_ || sourceWaiting_ || head_ - tail_ >= kWakeAt; });
            writerSleeping_ = false;
            syncWanted_ = false;
            // Read under the same lock as head_, so the last round covers all slots handed over
            // before the end began.
            finishing = finishing_;
            head = head_;
            tail = tail_;
        }
        // Everything handed until now; slots are handed back a stretch at
        // a time.
        for (uint64_t i = tail; i < head; ++i) {
            const Slot& slot = slots_[i % kSlots];
            // Separate gatherers keep a message sent in parts from mixing with one being received.
            Unpack(slot, slot.sent ? sent_ : received_, line);
            // Freeing stretches early lets a waiting source go on before the round is over. The
            // final stretch is left to the update below, after the write.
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
            // Moved after the write, so Sync does not return while its lines are still in `out`;
            // it moves after a failed write as well, so Sync is not left waiting.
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
