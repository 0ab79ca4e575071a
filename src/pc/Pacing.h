#pragma once
// How a source's bytes are paced onto the card, and the rate a recorded
// stream is played at (--rate). The Pacer applies both.

#include <cstdint>

#include "pc/MidiWire.h"

namespace orvix {

// MIDI wire speed in bytes per second (31250 baud, 10 bits a byte).
constexpr unsigned kWireBytesPerSecond = 3125;

// A recorded stream's rate: as fast as the program shows it, or so many
// bytes a second.
struct Rate {
    enum class Kind : uint8_t { Max, PerSecond };
    Kind kind = Kind::Max;
    unsigned bytesPerSecond = 0; // PerSecond

    static constexpr Rate Max() { return {}; }
    static constexpr Rate PerSecond(unsigned bytes) { return {Kind::PerSecond, bytes}; }
    bool max() const { return kind == Kind::Max; }
    // The line's rate a byte stands at: a MIDI cable's at max.
    unsigned LineBytesPerSecond() const { return max() || bytesPerSecond == 0 ? kWireBytesPerSecond : bytesPerSecond; }
};

struct Pacing {
    MidiWire::Kind kind = MidiWire::Kind::Gated;
    unsigned bytesPerSecond = 0; // Recorded: 0 = as the source delivers them
    // Recorded: the first byte waits for the program's first wait for input
    // (with the card listening), so that none comes during its start-up,
    // and a rate counts from then; otherwise from the card's first listen.
    bool afterFirstWait = false;
};

// The pacing of a recorded stream at a rate.
inline Pacing RecordedPacing(const Rate& rate)
{
    return rate.max() ? Pacing{MidiWire::Kind::Gated, 0} : Pacing{MidiWire::Kind::Recorded, rate.bytesPerSecond, true};
}

} // namespace orvix
