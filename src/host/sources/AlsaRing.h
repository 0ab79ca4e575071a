#pragma once
// The bytes the ALSA source holds between the sequencer and the wire: a
// bounded ring that the reading thread fills and the pushing thread empties
// as the program takes them. The reader waits while it is full, so that the
// sequencer's own queue holds the rest; the pusher waits while it is empty.
// Stop ends both waits for good.
//
// The bytes are held in pieces, each behind a small header with its time
// (the sequencer's stamp of the event they came in), in the ring's own
// storage: nothing is allocated per event. A piece held right after one
// with the same time, before the pusher has begun that one, joins it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "pc/Clock.h"

namespace orvix {

class AlsaRing {
public:
    // What stands before each piece in the ring: its time and its size.
    static constexpr std::size_t kHeaderBytes = sizeof(int64_t) + sizeof(uint32_t);

    // Bytes the pusher hands on, and the time of the piece they are of
    // (empty: the piece came without one). The parts of one piece carry
    // the piece's time.
    struct Piece {
        std::span<const uint8_t> bytes;
        std::optional<Clock::Duration> at;
    };

    // The storage holds the headers too; it is at least a header and a byte.
    explicit AlsaRing(std::size_t capacity);

    // Reader: holds all of `bytes` with their time, waiting for room as
    // needed (what does not fit at once is held as further pieces with the
    // same time); false when stopped first (what was held so far stays
    // held).
    bool Hold(std::span<const uint8_t> bytes, std::optional<Clock::Duration> at = std::nullopt);

    // Pusher: the oldest held bytes, at most `most`, in one piece and in
    // one run of the storage, waiting while there are none; empty once
    // stopped. They stay held until Release.
    Piece Peek(std::size_t most);
    // Pusher: the first `n` bytes of the last Peek have reached the wire.
    void Release(std::size_t n);

    void Stop();
    // The MIDI bytes held, headers left out.
    std::size_t held() const;
    std::size_t capacity() const { return bytes_.size(); }

private:
    static constexpr int64_t kUntimed = INT64_MIN;

    // Copy into or out of the storage from an absolute position, across
    // its end.
    void CopyIn(uint64_t at, const uint8_t* from, std::size_t n);
    void CopyOut(uint64_t at, uint8_t* to, std::size_t n) const;

    mutable std::mutex mutex_;
    std::condition_variable room_; // the reader waits here while the ring is full
    std::condition_variable data_; // the pusher, while it is empty
    std::vector<uint8_t> bytes_;
    uint64_t head_ = 0; // next header or byte to push
    uint64_t tail_ = 0; // next slot to fill
    std::size_t held_ = 0;
    // The piece the pusher is in: its header has been read (head_ is past
    // it), `pieceLeft_` of its bytes are still to be released.
    std::size_t pieceLeft_ = 0;
    int64_t pieceAt_ = kUntimed;
    // The last piece held, while the pusher has not read its header: where
    // that header stands, its time and size.
    std::optional<uint64_t> lastHeader_;
    int64_t lastAt_ = kUntimed;
    uint32_t lastSize_ = 0;
    bool stopped_ = false;
    // Who waits: each side wakes the other only then, not once an event.
    bool readerWaits_ = false;
    bool pusherWaits_ = false;
};

} // namespace orvix
