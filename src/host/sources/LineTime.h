#pragma once
// The time of recorded bytes that carry none of their own (raw files,
// FIFOs, hex): each stands where a MIDI line at the rate would have
// carried it, no earlier than it came, and no earlier than one byte time
// after the byte before it. A file read in one go reads as sent down the
// line at the rate (at max: a MIDI cable's 3125 bytes a second, so that a
// replay tells the tempo a paced one shows); bytes written live, slower
// than the line, keep the times they came.
// Not thread-safe: the source's thread owns it.

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "pc/Clock.h"
#include "pc/MidiWire.h"
#include "pc/Pacing.h"

namespace orvix {

class LineTime {
public:
    explicit LineTime(const Rate& rate)
        : perByte_(std::chrono::duration_cast<Clock::Duration>(std::chrono::nanoseconds(
              1'000'000'000 / rate.LineBytesPerSecond())))
    {
    }

    // `bytes` bytes that came `arrived` after the source started.
    SourceTime Next(Clock::Duration arrived, std::size_t bytes)
    {
        const SourceTime time{std::max(arrived, next_), perByte_};
        next_ = time.OfByte(bytes);
        return time;
    }

    Clock::Duration perByte() const { return perByte_; }

private:
    const Clock::Duration perByte_;
    Clock::Duration next_{}; // the earliest the next byte can stand
};

} // namespace orvix
