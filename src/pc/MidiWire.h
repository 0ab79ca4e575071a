#pragma once
// The MIDI cable into a card's input: a thread-safe inlet that a host
// source pushes bytes into and the card takes them from, on the CPU thread.
//
// A live wire delivers each byte the moment it arrives; when its queue is
// full the newest bytes are dropped and counted. A recorded wire never
// drops: its source blocks while the queue is full, and the card takes from
// it only while it listens (so a replay does not begin before the card can
// pass bytes on). A gated recorded wire (pacing "max") lets one byte through
// each time the machine grants it, which the machine does only while the
// program waits for input.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "pc/Waker.h"

namespace orvix {

class MidiWire {
public:
    enum class Kind { Live, Recorded, Gated };

    MidiWire(Waker& waker, Kind kind, std::size_t capacity = 1 << 16);

    Kind kind() const { return kind_; }

    // --- Host side (one source thread) ---
    // Live: never blocks. Recorded: blocks while the queue is full; returns
    // false when the wire was closed meanwhile.
    bool Push(std::span<const uint8_t> bytes);
    // The source has no more bytes.
    void End();
    // Blocks until a card listens on the wire (or the wire is closed).
    bool WaitListening();
    // Unblocks a waiting source for good (the machine is shutting down).
    void Close();

    // --- CPU side ---
    // The next byte for the card; false when none may be taken now.
    bool Take(uint8_t& byte);
    // Drops one byte that reached a card that could not pass it on.
    void CountDropped(uint64_t n = 1) { dropped_ += n; }
    void SetListening(bool listening);
    bool listening() const { return listening_; }
    void Grant() { granted_ = true; }
    // No byte queued and the source has ended.
    bool Drained() const;
    bool HasBytes() const { return count_.load(std::memory_order_acquire) != 0; }

    // --- Counters, readable from any thread ---
    uint64_t received() const { return received_; }
    uint64_t dropped() const { return dropped_; }

private:
    Waker& waker_;
    const Kind kind_;
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::vector<uint8_t> queue_;
    std::size_t head_ = 0;
    std::atomic<std::size_t> count_{0};
    bool sourceWaiting_ = false; // a recorded source waits for room
    std::atomic<bool> ended_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> listening_{false};
    bool granted_ = false;
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace orvix
