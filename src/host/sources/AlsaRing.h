#pragma once
// The bytes the ALSA source holds between the sequencer and the wire: a
// bounded ring that the reading thread fills and the pushing thread empties
// as the program takes them. The reader waits while it is full, so that the
// sequencer's own queue holds the rest; the pusher waits while it is empty.
// Stop ends both waits for good.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace orvix {

class AlsaRing {
public:
    explicit AlsaRing(std::size_t capacity) : bytes_(capacity) {}

    // Reader: holds all of `bytes`, waiting for room as needed; false when
    // stopped first (what was held so far stays held).
    bool Hold(std::span<const uint8_t> bytes);

    // Pusher: the oldest held bytes, at most `most` and in one piece,
    // waiting while there are none; empty once stopped. They stay held
    // until Release.
    std::span<const uint8_t> Peek(std::size_t most);
    // Pusher: the first `n` bytes of the last Peek have reached the wire.
    void Release(std::size_t n);

    void Stop();
    std::size_t held() const;
    std::size_t capacity() const { return bytes_.size(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable room_; // the reader waits here while the ring is full
    std::condition_variable data_; // the pusher, while it is empty
    std::vector<uint8_t> bytes_;
    uint64_t head_ = 0; // next byte to push
    uint64_t tail_ = 0; // next slot to fill
    bool stopped_ = false;
    // Who waits: each side wakes the other only then, not once an event.
    bool readerWaits_ = false;
    bool pusherWaits_ = false;
};

} // namespace orvix
