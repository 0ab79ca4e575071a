#pragma once
// The pane log: every row a pane of the monitor finishes, written to a file
// descriptor by a thread of its own.
//
// The machine hands each scrolled row to RowScrolled on the CPU thread,
// which stamps it, copies its characters into a fixed ring of slots and
// returns; the writer thread (an OutputWriter) formats and writes the rows
// in batches. Rows reach the output within about kLatency of their scroll.
// While the ring is full, that is while the output cannot keep up, the
// CPU thread drops the row (a live source, WhenFull::Drop) or waits for
// room (a recorded one), but never once the end of the run is coming:
// StopHolding, or the probe given to StopHoldingWhen.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/log/LogLine.h"
#include "host/output/OutputWriter.h"
#include "pc/Clock.h"
#include "pc/MidiWire.h"
#include "pc/ScrollObserver.h"

namespace orvix {

class RowLog final : public ScrollObserver {
public:
    // About a tenth of a second of rows at full speed (4 MB): a writer held
    // up for a moment by the file system does not hold the program back.
    static constexpr std::size_t kSlots = 65536;
    static constexpr std::chrono::milliseconds kLatency{50};

    // Writes to fd (closed at the end unless it is standard output), with
    // times taken on the clock from now on. `failed` is called once, on the
    // writer thread, when a write fails (with its errno); the log then
    // writes nothing more.
    RowLog(int fd, LogFormat format, Clock& clock, std::function<void(int)> failed = {});
    ~RowLog() override;
    RowLog(const RowLog&) = delete;
    RowLog& operator=(const RowLog&) = delete;

    // Rows that follow one another without the CPU thread blocking in
    // between are stamped with the clock read at most kStampEvery rows
    // apart, a few microseconds at full speed, instead of once each; the
    // first row after a pause always reads it. `waits` counts the pauses
    // (the pacer's); without it every row reads the clock.
    static constexpr unsigned kStampEvery = 16;
    void SetPauseCounter(const uint64_t* waits) { waits_ = waits; }
    // A source that keeps time of its own stamps the row with the source's
    // time of the last byte the card took before it (the wire keeps its
    // times: MidiWire::KeepSourceTimes): a replay's rows stand at the file's
    // times, however fast it ran. Rows before any such byte, and rows of a
    // source without times, are stamped by the clock.
    void SetSourceTimes(const MidiWire* wire) { sourceTimes_ = wire; }

    // Before the first row: what the CPU thread does while the ring is full.
    void SetWhenFull(WhenFull whenFull) { whenFull_ = whenFull; }
    // Before the first row: asked on the CPU thread while it waits for
    // room; once it answers true (a key for the program, a stop asked for,
    // the deadline passed), the log holds the CPU thread no more.
    void StopHoldingWhen(std::function<bool()> ending) { ending_ = std::move(ending); }
    // Any thread: the run is ending; from now on a full ring drops rows.
    void StopHolding() { holding_.store(false, std::memory_order_relaxed); }

    // CPU thread.
    void RowScrolled(const ScrolledRow& row) override;
    // Waits until every row handed so far is written (before something else
    // writes to the same output), or until the output has taken nothing
    // for OutputWriter::kStalledFor.
    void Sync();
    // Writes what is left while the output takes it (OutputWriter::Join)
    // and stops the writer thread; the descriptor is closed. Idempotent.
    void Finish();

    // The errno of the failed write, 0 while none failed (any thread).
    int error() const { return writer_.error(); }
    uint64_t rows() const { return head_.load(); }
    // Rows that never reached the output: dropped while the ring was full,
    // or given up at the end (any thread; whole once Finish has returned).
    uint64_t lost() const { return lost_.load(); }

private:
    // One cache line a row: a pane row is at most 41 cells wide. The
    // characters come first and are copied whole where video memory has
    // that many cells left, a fixed-size copy the compiler turns into a few
    // vector moves.
    static constexpr std::size_t kSlotChars = 48;
    struct alignas(64) Slot {
        std::array<uint8_t, kSlotChars> chars;
        uint64_t millis;
        Pane pane;
        uint8_t width;
    };
    static_assert(sizeof(Slot) == 64);
    // A sleeping writer is woken once half the ring has gathered (or after
    // kLatency): the rows it reads then are old enough to have left the CPU
    // thread's cache, so that reading them does not slow that thread down.
    static constexpr uint64_t kWakeAt = kSlots / 2;
    static constexpr uint64_t kHandBack = 256; // slots freed at a time

    static Slot* AllocateSlots();
    void WriterLoop();
    void HandBack(uint64_t tail);
    // Writes the buffered lines of `rows` rows; false when the output
    // failed or was given up, the rows not written counted as lost.
    bool WriteOut(const char* data, std::size_t size, uint64_t rows);
    // The CPU thread: whether a full ring may hold it.
    bool MayWait();

    // The time of a row, as the stamping rules above allow (CPU thread).
    uint64_t RowMillis();
    uint64_t StampMillis();

    const LogFormat format_;
    WhenFull whenFull_ = WhenFull::Wait;
    std::function<bool()> ending_;
    const uint64_t* waits_ = nullptr;
    const MidiWire* sourceTimes_ = nullptr;
    uint64_t stampWaits_ = 0;
    unsigned sinceStamp_ = kStampEvery;
    uint64_t stampMillis_ = 0;
    Clock& clock_;
    const Clock::TimePoint start_;
    struct FreeSlots {
        void operator()(Slot* slots) const { std::free(slots); }
    };
    std::unique_ptr<Slot[], FreeSlots> slots_;

    // Each on a cache line of its own: the CPU thread writes head_ and reads
    // tail_ only when the ring seems full; the writer the other way round.
    alignas(64) std::atomic<uint64_t> head_{0}; // next slot the CPU thread fills
    uint64_t seenTail_ = 0;                     // CPU thread: tail_ as last read
    alignas(64) std::atomic<uint64_t> tail_{0}; // next slot the writer reads
    alignas(64) std::atomic<bool> producerWaiting_{false};
    std::atomic<bool> writerSleeping_{false};
    std::atomic<bool> holding_{true};
    std::atomic<uint64_t> lost_{0};

    alignas(64) std::mutex mutex_;
    std::condition_variable wake_;    // the writer: rows, a sync or the end
    std::condition_variable space_;   // the CPU thread: a slot is free
    std::condition_variable written_; // Sync: rows are written
    uint64_t writtenUpTo_ = 0;
    bool syncWanted_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    OutputWriter writer_;
};

} // namespace orvix
