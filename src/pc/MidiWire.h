#pragma once
// The MIDI cable into a card's input: a thread-safe queue that a host
// source pushes bytes into and the machine takes them from, on the CPU
// thread. When a byte may leave the queue is decided by the Pacer, which
// owns the wire.
//
// A live wire never makes its source wait: when its queue is full the
// newest bytes are dropped and counted. Any other wire never drops: its
// source blocks while the queue is full.
//
// The queue is a single-producer, single-consumer ring: the CPU side takes
// a byte with two atomic loads and a store, and touches the mutex only to
// wake a source that waits for room.
//
// A source that keeps time of its own (a file's ticks, a server's frame
// clock) pushes its bytes with that time. Once asked to keep times, the
// wire stores one per queued byte, on the source's side, so that the CPU
// side can read the time of the byte it took last without doing anything
// per byte it takes.
//
// The host's inlet (host/inlet) is the wire's one pusher: what sees or
// rewrites a source's bytes runs there, before they reach the wire.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "pc/Clock.h"
#include "pc/Waker.h"

namespace orvix {

// When the bytes of one push came, on the source's own timeline (zero where
// the source starts: a file's beginning, the moment a live source opened):
// the first at `at`, each one after it `perByte` later (zero: all at once).
struct SourceTime {
    Clock::Duration at{};
    Clock::Duration perByte{};

    Clock::Duration OfByte(std::size_t index) const { return at + perByte * int64_t(index); }
};

class MidiWire;

// A source that holds bytes the wire's taker may fetch: the taker calls it
// on its own thread when it finds the wire empty (the CPU thread before it
// lets a gated byte through or waits; the merge thread before it looks at a
// lane), so that bytes a real-time thread hands over (JACK's) need no
// thread of the source between it and the wire. It must not block: it
// pushes with TryPush what fits, and never waits for a lock the source's
// own thread may hold. With it, the source's thread may still push.
class WireRefill {
public:
    virtual ~WireRefill() = default;
    virtual void Refill(MidiWire& wire) = 0;
};

class MidiWire {
public:
    // Live: a device that sends whether anyone listens. Recorded: a stream
    // that can wait, paced at a rate. Gated: a stream that can wait, let
    // through a byte at a time as the program asks for input ("max").
    enum class Kind { Live, Recorded, Gated };

    static constexpr std::size_t kCapacity = 1 << 16;

    // The capacity is rounded up to a power of two.
    MidiWire(Waker& waker, Kind kind, std::size_t capacity = kCapacity);

    Kind kind() const { return kind_; }

    // --- Host side ---
    // Before the source starts: store the source time of every queued byte
    // for TakenTime.
    void KeepSourceTimes();
    // The source that the taker asks for bytes when the wire is empty; the
    // source sets it before it starts, and clears it when it stops.
    void SetRefill(WireRefill* refill) { refill_.store(refill, std::memory_order_release); }

    // --- Host side (one source thread) ---
    // Live: never blocks. Otherwise blocks while the queue is full; returns
    // false when the wire was closed meanwhile.
    bool Push(std::span<const uint8_t> bytes);
    // The same, with the source's own time of the bytes.
    bool Push(std::span<const uint8_t> bytes, const SourceTime& time);
    // Pushes the bytes only when the wire can queue them all without
    // waiting; false, with nothing pushed, when it cannot or is closed. One
    // source thread at a time, as Push.
    bool TryPush(std::span<const uint8_t> bytes, const SourceTime* time);
    // Bytes the wire can queue now without waiting (source side: the room
    // only grows until it pushes again).
    uint64_t room() const
    {
        return queue_.size() - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
    }
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // Wakes the wire's taker (any thread; takes no lock).
    void NotifyTaker() { waker_.Notify(); }
    // The source has no more bytes.
    void End();
    // Blocks until a card listens on the wire (or the wire is closed); false
    // when closed.
    bool WaitListening();
    // Unblocks a waiting source for good (the machine is shutting down).
    void Close();

    // --- CPU side ---
    // Takes the oldest byte; false when the queue is empty.
    bool Take(uint8_t& byte)
    {
        const int next = TakeNext();
        if (next < 0)
            return false;
        byte = uint8_t(next);
        return true;
    }
    // The same, with the byte as the result (-1: the queue is empty), so
    // that a caller it is inlined into keeps the byte in a register (an
    // out-parameter went through the stack around the atomics below).
    int TakeNext()
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        // The tail as last read: the source's line is read again only once
        // the bytes known to be there are taken.
        uint64_t tail = seenTail_;
        if (head == tail) {
            tail = seenTail_ = tail_.load(std::memory_order_acquire);
            if (head == tail)
                return -1;
        }
        const uint8_t byte = queue_[head & mask_];
        received_.store(received_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // Memory order. The acquire load of tail_ (here or at an earlier
        // take) pairs with the source's release store: the byte read is the
        // one it wrote. The store of head_ is at least release, so that a
        // source that sees the slot free (acquire) writes it only after the
        // byte was read from it.
        // A source that finds the queue full stores sourceWaiting_ and then
        // loads head_, and sleeps while more than half the queue is in use;
        // here head_ is stored and then sourceWaiting_ loaded. With both
        // pairs seq_cst (a full fence here) one side sees the other: either
        // this side sees the flag and wakes the source, or the source sees
        // the new head and does not sleep. Only a take that leaves at most
        // half the queue in use can end that wait: while more stays queued
        // (by the tail read above, afresh when the last one read leaves at
        // most half; the real tail is only later), a waiting
        // source sleeps on whatever is done here, so a release store does,
        // the flag is not read, and the fence is saved on most takes of a
        // replay, whose source keeps the queue full.
        if (tail - (head + 1) <= half_)
            tail = seenTail_ = tail_.load(std::memory_order_acquire);
        if (tail - (head + 1) > half_) {
            head_.store(head + 1, std::memory_order_release);
            return byte;
        }
        head_.store(head + 1, std::memory_order_seq_cst);
        if (sourceWaiting_.load(std::memory_order_seq_cst))
            WakeSource();
        return byte;
    }
    // Asks the source, if it set a refill, for what it holds. Out of line:
    // key tests call it when the wire is empty, and the source's refill
    // would otherwise be inlined into them.
    [[gnu::noinline]] void Refill()
    {
        if (WireRefill* refill = refill_.load(std::memory_order_acquire))
            refill->Refill(*this);
    }
    // Drops every queued byte and counts it: as lost on a live wire, or
    // as left unread when the run ends.
    enum class DropCause { Live, Unread };
    void DropQueued(DropCause cause = DropCause::Live);
    // The source time of the byte taken last; empty before the first, when
    // times are not kept, or when that byte came without one. Cheap enough
    // for every scrolled row, not for every byte.
    std::optional<Clock::Duration> TakenTime() const
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (times_.empty() || head == 0)
            return std::nullopt;
        const Clock::Duration at = times_[(head - 1) & timesMask_];
        if (at == kNoTime)
            return std::nullopt;
        return at;
    }
    void SetListening(bool listening);
    bool HasBytes() const
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head != seenTail_)
            return true;
        seenTail_ = tail_.load(std::memory_order_acquire);
        return head != seenTail_;
    }
    std::size_t queued() const
    {
        return std::size_t(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
    }
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    // --- Counters, readable from any thread ---
    uint64_t received() const { return received_; }
    uint64_t dropped() const { return dropped_ + unread_; }
    // Of those: bytes a live wire lost (its queue full, or no card
    // listening), and bytes still queued when the run ended.
    uint64_t droppedLive() const { return dropped_; }
    uint64_t droppedUnread() const { return unread_; }

private:
    // A source waits for room: wakes it once half the queue is free, once
    // for each wait.
    void WakeSource();
    // Queues bytes with their source's time.
    bool Queue(std::span<const uint8_t> bytes, const SourceTime* time);

    static constexpr Clock::Duration kNoTime = Clock::Duration::min();

    // The members are grouped by who writes them, each group on cache
    // lines of its own: what is set before the source starts and only read
    // after, what the CPU side writes per byte, and what the source writes
    // per push. Neither side's writes then evict the lines the other side
    // only reads.
    static constexpr std::size_t kLine = 64;

    Waker& waker_;
    const Kind kind_;
    std::atomic<WireRefill*> refill_{nullptr};
    std::vector<uint8_t> queue_;
    const uint64_t mask_;
    const uint64_t half_; // half the queue's bytes
    std::atomic<bool> ended_{false};
    std::atomic<bool> closed_{false};

    // CPU side.
    alignas(kLine) std::atomic<uint64_t> head_{0}; // next byte to take
    mutable uint64_t seenTail_ = 0;                 // tail_ as the CPU side read it last
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> unread_{0};

    // Source side.
    alignas(kLine) std::atomic<uint64_t> tail_{0}; // next slot to fill
    uint64_t seenHead_ = 0;                         // head_ as the source read it last
    std::atomic<bool> sourceWaiting_{false};
    std::atomic<uint64_t> dropped_{0};
    mutable std::mutex mutex_;
    std::condition_variable space_;
    bool listening_ = false;

    // KeepSourceTimes: a time per byte, for twice the queue's bytes, so
    // that the source never writes the slot of a byte the CPU side has
    // taken but may still read the time of (it reads only the last).
    alignas(kLine) std::vector<Clock::Duration> times_;
    uint64_t timesMask_ = 0;
};

} // namespace orvix
