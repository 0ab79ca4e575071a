#pragma once
// --trace: one line per MIDI message the card is given, as a receiver
// frames it (TraceFramer) and names it (TraceLine), written to a file
// descriptor by a thread of its own.
//
// The trace is a queued tap on the card's wire (Inlet::AddQueuedTap),
// so it sees what passed the filter, on the source's thread. There it asks
// the time of the push once (TraceTime), copies the bytes into a fixed ring
// of slots under a short lock and returns; the writer thread frames,
// formats and writes them in batches, within about kLatency. The source
// waits only while the ring is full, that is while the output cannot keep
// up, so that nothing is lost; once a write has failed it never waits
// again. The writer thread takes no signals.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "host/trace/TraceFramer.h"
#include "host/trace/TraceLine.h"
#include "host/trace/TraceTime.h"
#include "host/inlet/InletTap.h"

namespace orvix {

// Opens PATH for the trace (created, or emptied when it exists); "-" is
// standard output. Returns the descriptor, or -1 with a one-line reason.
int OpenTraceOutput(const std::string& path, std::string& error);

class Trace final : public InletTap {
public:
    // One slot a push or a part of one: 1 MB in all, a few seconds of a
    // flood at full speed and minutes at wire speed.
    static constexpr std::size_t kSlots = 16384;
    static constexpr std::chrono::milliseconds kLatency{50};

    // Writes to fd (closed at the end unless it is standard output).
    // `failed` is called once, on the writer thread, when a write fails
    // (with its errno); the trace then writes nothing more.
    Trace(int fd, const TraceStyle& style, TraceTime& time, std::function<void(int)> failed = {});
    ~Trace() override;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Source thread.
    void Delivered(std::span<const uint8_t> bytes) override;
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) override;
    // Waits until every line of the bytes handed so far is written (before
    // something else writes to the same output); a message still under
    // way waits for its end.
    void Sync();
    // Writes what is left, a message the stream left unfinished too, and
    // stops the writer thread; the descriptor is closed. Idempotent. No
    // byte may be handed over once it has begun (the source has stopped).
    void Finish();

    // The errno of the failed write, 0 while none failed (any thread).
    int error() const { return error_.load(); }

private:
    template <class MicrosOf>
    void Append(std::span<const uint8_t> bytes, MicrosOf microsOf);
    static constexpr std::size_t kSlotBytes = 52;
    struct Slot {
        uint64_t micros;
        uint32_t size;
        std::array<uint8_t, kSlotBytes> bytes;
    };
    static_assert(sizeof(Slot) == 64);
    static constexpr uint64_t kWakeAt = kSlots / 2;
    static constexpr uint64_t kHandBack = 256; // slots freed at a time

    void WriterLoop();
    void WriteOut(std::string& out);
    void HandBack(uint64_t tail);

    const int fd_;
    TraceTime& time_;
    std::function<void(int)> failed_;
    const std::unique_ptr<Slot[]> slots_;
    TraceFramer framer_; // writer thread
    TraceLines lines_;   // writer thread

    std::mutex mutex_;
    std::condition_variable wake_;    // the writer: slots, a sync or the end
    std::condition_variable space_;   // the source: a slot is free
    std::condition_variable written_; // Sync: lines are written
    uint64_t head_ = 0;               // next slot the source fills
    uint64_t tail_ = 0;               // next slot the writer reads
    bool sourceWaiting_ = false;
    bool writerSleeping_ = false;
    bool syncWanted_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    uint64_t writtenUpTo_ = 0;
    std::atomic<int> error_{0};
    std::thread writer_;
};

} // namespace orvix
