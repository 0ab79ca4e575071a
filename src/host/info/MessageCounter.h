#pragma once
// Counts the MIDI messages in a byte stream as a receiver frames them
// (MidiFramer): each status byte starts one (a system-exclusive dump from
// F0h to F7h is one, real-time bytes are one each wherever they stand), and
// under running status each further set of data bytes is one more.
// Not thread-safe: the owner locks.

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/framing/MidiFramer.h"

namespace orvix {

class MessageCounter {
public:
    // The number of messages that began with this byte: 0 or 1.
    unsigned Add(uint8_t byte) { return framer_.Feed(byte).starts ? 1 : 0; }
    // The messages that began in `bytes`; onRealTime(index, byte) for each
    // real-time byte among them (MidiFramer::CountStarts).
    template <class OnRealTime>
    std::size_t Add(std::span<const uint8_t> bytes, OnRealTime&& onRealTime)
    {
        return framer_.CountStarts(bytes, onRealTime);
    }

private:
    MidiFramer framer_;
};

} // namespace orvix
