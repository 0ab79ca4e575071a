#include "host/log/RowLog.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace orvix {

namespace {
constexpr std::size_t kWriteAt = 1 << 16; // bytes gathered before a write
} // namespace

RowLog::RowLog(int fd, LogFormat format, Clock& clock, std::function<void(int)> failed)
    : format_(format), clock_(clock), start_(clock.Now()), slots_(AllocateSlots()),
      writer_(fd, fd != STDOUT_FILENO, std::move(failed))
{
    writer_.Start([this] { WriterLoop(); });
}

RowLog::~RowLog() { Finish(); }

RowLog::Slot* RowLog::AllocateSlots()
{
    // The ring in huge pages where the kernel offers them: a couple of page
    // faults instead of a thousand, and fewer TLB misses for the CPU thread.
    constexpr std::size_t kHugePage = 2 << 20;
    constexpr std::size_t bytes = kSlots * sizeof(Slot);
    static_assert(bytes % kHugePage == 0);
    void* memory = std::aligned_alloc(kHugePage, bytes);
    if (!memory)
        throw std::bad_alloc();
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return static_cast<Slot*>(memory);
}

uint64_t RowLog::StampMillis()
{
    if (!waits_ || *waits_ != stampWaits_ || ++sinceStamp_ >= kStampEvery) {
        stampMillis_ = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - start_).count());
        stampWaits_ = waits_ ? *waits_ : 0;
        sinceStamp_ = 0;
    }
    return stampMillis_;
}

uint64_t RowLog::RowMillis()
{
    if (sourceTimes_) {
        if (const std::optional<Clock::Duration> at = sourceTimes_->TakenTime())
            return uint64_t(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*at).count()));
    }
    return StampMillis();
}

void RowLog::RowScrolled(const ScrolledRow& row)
{
    const std::optional<Pane> pane = PaneOf(row);
    if (!pane || row.width > kSlotChars)
        return;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - seenTail_ == kSlots) {
        seenTail_ = tail_.load(std::memory_order_acquire);
        if (head - seenTail_ == kSlots) {
            std::unique_lock lock(mutex_);
            producerWaiting_.store(true, std::memory_order_relaxed);
            wake_.notify_one();
            // The writer notifies when it frees slots; the timeout covers a
            // notification that crossed this wait's start, and lets the
            // wait see the end coming.
            bool room = false;
            while (!(room = head - (seenTail_ = tail_.load(std::memory_order_acquire)) < kSlots) && MayWait())
                space_.wait_for(lock, std::chrono::milliseconds(1));
            producerWaiting_.store(false, std::memory_order_relaxed);
            if (!room) {
                lost_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
    }
    Slot& slot = slots_[head % kSlots];
    slot.millis = RowMillis();
    slot.pane = *pane;
    slot.width = row.width;
    // Characters past `width` are copied, never read.
    const uint8_t* cells = row.cells.data();
    if (row.cells.size() >= 2 * kSlotChars) {
        for (unsigned i = 0; i < kSlotChars; ++i)
            slot.chars[i] = cells[2 * i];
    } else {
        for (unsigned i = 0; i < row.width; ++i)
            slot.chars[i] = cells[2 * i];
    }
    head_.store(head + 1, std::memory_order_release);
    // Wake a sleeping writer once a batch has gathered since its last pass
    // (the tail read afresh: a stale one would wake it every few rows, each
    // wake a system call on this thread).
    if (writerSleeping_.load(std::memory_order_relaxed) && head + 1 - seenTail_ >= kWakeAt &&
        head + 1 - (seenTail_ = tail_.load(std::memory_order_acquire)) >= kWakeAt) {
        std::lock_guard lock(mutex_);
        writerSleeping_.store(false, std::memory_order_relaxed);
        wake_.notify_one();
    }
}

bool RowLog::MayWait()
{
    if (whenFull_ == WhenFull::Drop || !holding_.load(std::memory_order_relaxed))
        return false;
    if (ending_ && ending_()) {
        holding_.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void RowLog::Sync()
{
    std::unique_lock lock(mutex_);
    if (finished_)
        return;
    const uint64_t target = head_.load();
    syncWanted_ = true;
    wake_.notify_one();
    writer_.WaitWhileMoving(lock, written_, [&] { return writtenUpTo_ >= target || finished_; });
}

void RowLog::Finish()
{
    {
        std::lock_guard lock(mutex_);
        if (finishing_)
            return;
        finishing_ = true;
    }
    holding_.store(false, std::memory_order_relaxed);
    wake_.notify_one();
    writer_.Join();
    std::lock_guard lock(mutex_);
    finished_ = true;
    written_.notify_all();
}

void RowLog::HandBack(uint64_t tail)
{
    tail_.store(tail, std::memory_order_release);
    if (producerWaiting_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(mutex_);
        space_.notify_one();
    }
}

bool RowLog::WriteOut(const char* data, std::size_t size, uint64_t rows)
{
    const WriteResult result = writer_.Write(std::string_view(data, size));
    if (!result.ok() && writer_.givenUp()) {
        // Every row whose line did not go out whole: one line a row.
        lost_.fetch_add(rows - uint64_t(std::count(data, data + result.written, '\n')), std::memory_order_relaxed);
    }
    return result.ok();
}

void RowLog::WriterLoop()
{
    // Lines gather here until kWriteAt bytes are due; one more line always fits.
    const auto buffer = std::make_unique<char[]>(kWriteAt + LongestLogLine(kSlotChars));
    std::size_t used = 0;
    uint64_t usedRows = 0;
    bool writing = true; // until the output failed or was given up
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock lock(mutex_);
            writerSleeping_.store(true, std::memory_order_relaxed);
            wake_.wait_for(lock, kLatency, [&] {
                return finishing_ || syncWanted_ || producerWaiting_.load(std::memory_order_relaxed) ||
                       head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed) >= kWakeAt;
            });
            writerSleeping_.store(false, std::memory_order_relaxed);
            finishing = finishing_;
            syncWanted_ = false;
        }
        // Everything queued until now; rows that come meanwhile wait for the
        // next pass. Slots are handed back a stretch at a time.
        const uint64_t head = head_.load(std::memory_order_acquire);
        for (uint64_t i = tail_.load(std::memory_order_relaxed); i < head; ++i) {
            if (writing) {
                const Slot& slot = slots_[i % kSlots];
                used = std::size_t(PutLogLine(buffer.get() + used, format_, slot.millis, slot.pane,
                                              {slot.chars.data(), slot.width}) -
                                   buffer.get());
                ++usedRows;
                if (used >= kWriteAt) {
                    writing = WriteOut(buffer.get(), used, usedRows);
                    used = 0;
                    usedRows = 0;
                }
            } else if (writer_.givenUp()) {
                lost_.fetch_add(1, std::memory_order_relaxed);
            }
            if ((i + 1) % kHandBack == 0 || i + 1 == head)
                HandBack(i + 1);
        }
        if (writing && used > 0)
            writing = WriteOut(buffer.get(), used, usedRows);
        used = 0;
        usedRows = 0;
        bool done = false;
        {
            std::lock_guard lock(mutex_);
            writtenUpTo_ = head;
            done = finishing && (head == head_.load() || writer_.givenUp());
        }
        written_.notify_all();
        if (done)
            return;
    }
}

} // namespace orvix
