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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "pc/Waker.h"

namespace orvix {

// Sees every byte a source pushes, on the source's thread, before the wire
// queues it (the host's capture and statistics). It must be quick: the
// source waits for it.
class WireTap {
public:
    virtual ~WireTap() = default;
    virtual void Delivered(std::span<const uint8_t> bytes) = 0;
};

// Rewrites what a source pushes before the wire queues it (the host's
// filters), on the source's thread, after the taps. It is handed at most
// kChunk bytes at a time and returns the bytes to queue in their place, in
// storage of its own that stays valid until its next call.
class WireStage {
public:
    static constexpr std::size_t kChunk = 4096;
    virtual ~WireStage() = default;
    virtual std::span<const uint8_t> Pass(std::span<const uint8_t> bytes) = 0;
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
    // Before the source starts: one more tap to see its bytes.
    void AddTap(WireTap& tap) { taps_.push_back(&tap); }
    // Before the source starts: the stage that rewrites what the taps saw,
    // and taps that see what the wire is then given to queue (the stage's
    // bytes, or the source's when there is no stage).
    void SetStage(WireStage* stage) { stage_ = stage; }
    void AddQueuedTap(WireTap& tap) { queuedTaps_.push_back(&tap); }

    // --- Host side (one source thread) ---
    // Live: never blocks. Otherwise blocks while the queue is full; returns
    // false when the wire was closed meanwhile.
    bool Push(std::span<const uint8_t> bytes);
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
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        byte = queue_[head & mask_];
        head_.store(head + 1, std::memory_order_seq_cst);
        received_.store(received_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (sourceWaiting_.load(std::memory_order_seq_cst))
            WakeSource();
        return true;
    }
    // Drops every queued byte and counts it: as lost on a live wire, or
    // as left unread when the run ends.
    enum class DropCause { Live, Unread };
    void DropQueued(DropCause cause = DropCause::Live);
    void SetListening(bool listening);
    bool HasBytes() const
    {
        return tail_.load(std::memory_order_acquire) != head_.load(std::memory_order_relaxed);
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
    // A source waits for room: wakes it once half the queue is free.
    void WakeSource();
    // Queues bytes that have passed the stage.
    bool Queue(std::span<const uint8_t> bytes);

    Waker& waker_;
    const Kind kind_;
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::vector<WireTap*> taps_;
    WireStage* stage_ = nullptr;
    std::vector<WireTap*> queuedTaps_;
    std::vector<uint8_t> queue_;
    const uint64_t mask_;
    std::atomic<uint64_t> head_{0}; // next byte to take (CPU side)
    std::atomic<uint64_t> tail_{0}; // next slot to fill (source side)
    std::atomic<bool> sourceWaiting_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> closed_{false};
    bool listening_ = false;
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> unread_{0};
};

} // namespace orvix
