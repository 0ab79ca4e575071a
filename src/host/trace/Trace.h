#pragma once
// --trace: one line per MIDI message the card is given, as the inlet
// frames it (MessageFramer) and TraceLine names it, written to a file
// descriptor by a thread of its own.
//
// The trace is a queued message tap of the inlet (Inlet::AddQueuedTap), so
// it sees the messages that passed the filter, on the source's thread.
// There it asks the time of the push once (TraceTime) where the source
// keeps none, copies the messages into a fixed ring of slots under a short
// lock and returns; the writer thread (an OutputWriter) puts the parts of
// each message together, formats and writes them in batches, within about
// kLatency. A message is traced when it is whole, with the time of its
// last byte; a real-time one at once, before the message it interrupts; a
// message a status byte cut short just before that byte's own. While the ring is full, that is while the output cannot keep
// up, a live source drops what it hands over (WhenFull::Drop) and a
// recorded one waits for room, so that nothing is lost; it never waits
// once a write has failed or the end is coming (StopHolding).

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
#include <vector>

#include "host/output/OutputWriter.h"
#include "host/output/ProducerHold.h"
#include "host/trace/TraceGather.h"
#include "host/trace/TraceLine.h"
#include "host/trace/TraceTime.h"
#include "host/inlet/InletTap.h"

namespace orvix {

class Trace final : public InletMessageTap {
public:
    // A push, or a part of one, takes a slot of up to nine short messages:
    // 1 MB in all, a few seconds of a flood at full speed and minutes at
    // wire speed.
    static constexpr std::size_t kSlots = 16384;
    static constexpr std::chrono::milliseconds kLatency{50};

    // Writes to fd (closed at the end unless it is standard output).
    // `failed` is called once, on the writer thread, when a write fails
    // (with its errno); the trace then writes nothing more.
    Trace(int fd, const TraceStyle& style, TraceTime& time, std::function<void(int)> failed = {});
    ~Trace() override;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Before the first byte: what the source does while the ring is full.
    void SetWhenFull(WhenFull whenFull) { hold_.SetWhenFull(whenFull); }
    // Any thread: the run is ending; from now on a full ring drops bytes.
    void StopHolding() { hold_.StopHolding(); }

    // Source thread.
    void Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages,
                const SourceTime* time) override;
    void InputIs(unsigned input) override { input_ = uint16_t(input); }
    // Any thread: whole messages orvix sent (--send), traced as sent at
    // the time they are handed over, framed apart from what comes in.
    void Sent(std::span<const uint8_t> bytes);
    // Waits until every line of the bytes handed so far is written (before
    // something else writes to the same output), or until the output has
    // taken nothing for OutputWriter::kStalledFor; a message still under
    // way waits for its end.
    void Sync();
    // Writes what is left, a message the stream left unfinished too, while
    // the output takes it (OutputWriter::Join), and stops the writer
    // thread; the descriptor is closed. Idempotent. No byte may be handed
    // over once it has begun (the source has stopped).
    void Finish();

    // The errno of the failed write, 0 while none failed (any thread).
    int error() const { return writer_.error(); }
    // Bytes whose lines never reached the output: dropped while the ring
    // was full, or given up at the end (any thread; whole once Finish has
    // returned).
    uint64_t lost() const { return lost_.load(); }

private:
    // A slot holds the messages (and parts) of a push, or of a stretch of
    // one, packed: each a flags byte, its length, under running status its
    // status byte, then its bytes. A short message takes 5 bytes of it.
    static constexpr std::size_t kSlotBytes = 48;
    static constexpr std::size_t kPartHead = 3; // the most a part takes besides its bytes
    enum PartFlag : uint8_t {
        kStarts = 1,    // the message begins here
        kWhole = 2,     // and is whole with the part's last byte
        kRunning = 4,   // under running status: its status byte follows the length
        kCutsShort = 8, // the part's first byte cut the message before it short
        kAlone = 16,    // a real-time message, traced at once
    };
    struct Slot {
        int64_t atNanos;        // the time of the slot's first byte
        uint32_t perByteNanos;  // and from one byte to the next
        uint16_t input;         // which --in, 1 on; 0: not known
        uint8_t used;           // bytes of `data` in use
        uint8_t sent;           // bytes sent, not received
        std::array<uint8_t, kSlotBytes> data;
    };
    // Copies the messages into slots, under `lock` (of mutex_): bytes[0]
    // at `atNanos` on the trace's timeline, each byte after it
    // `perByteNanos` later.
    void Append(std::unique_lock<std::mutex>& lock, std::span<const uint8_t> bytes,
                std::span<const FramedMessage> messages, int64_t atNanos, uint32_t perByteNanos, bool sent);
    // Hands the slot's parts to the gatherer.
    template <class Line>
    static void Unpack(const Slot& slot, TraceGather& gather, Line& line);
    static_assert(sizeof(Slot) == 64);
    static constexpr uint64_t kWakeAt = kSlots / 2;
    static constexpr uint64_t kHandBack = 256; // slots freed at a time

    void WriterLoop();
    // Writes `out`, whose lines carry the bytes `lineBytes` counts; false
    // when the output failed or was given up, the bytes of the lines not
    // written counted as lost.
    bool WriteOut(std::string& out, std::vector<uint32_t>& lineBytes);
    void HandBack(uint64_t tail);

    TraceTime& time_;
    const std::unique_ptr<Slot[]> slots_;
    TraceGather received_, sent_{true}; // writer thread
    MessageFramer sentFramer_; // what was sent, under mutex_
    uint16_t input_ = 0; // source thread: the input of the bytes handed next
    TraceLines lines_;   // writer thread

    std::mutex mutex_;
    std::condition_variable wake_;    // the writer: slots, a sync or the end
    std::condition_variable space_;   // the source: a slot is free
    std::condition_variable written_; // Sync: lines are written
    uint64_t head_ = 0;               // next slot the source fills
    uint64_t tail_ = 0;               // next slot the writer reads
    bool sourceWaiting_ = false;
    ProducerHold hold_{mutex_, space_};
    bool writerSleeping_ = false;
    bool syncWanted_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    uint64_t writtenUpTo_ = 0;
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> lost_{0};
    OutputWriter writer_;
};

} // namespace orvix
