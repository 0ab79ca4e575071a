#pragma once
// Counts the MIDI messages in a byte stream as a receiver would frame them:
// each status byte starts one (a system-exclusive dump from F0h to F7h is
// one, real-time bytes are one each wherever they stand), and under running
// status each further complete set of data bytes is one more.
// Not thread-safe: the owner locks.

#include <cstdint>

namespace orvix {

class MessageCounter {
public:
    // The number of messages that began with this byte: 0 or 1.
    unsigned Add(uint8_t byte);

private:
    uint8_t running_ = 0;  // channel status in force, 0 if none
    uint8_t needed_ = 0;   // data bytes a message of the current status takes
    uint8_t got_ = 0;      // data bytes of the current message so far
    bool counted_ = false; // the current message was counted at its status byte
    bool inSysex_ = false;
};

} // namespace orvix
