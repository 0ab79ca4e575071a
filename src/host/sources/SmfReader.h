#pragma once
// A Standard MIDI File, read into the bytes a MIDI cable would carry and
// when: formats 0 and 1 merged by time (events at the same time in the
// order of their tracks, the first track's first), format 2 played one
// track after another. Tempo changes are honoured; meta events are not
// MIDI and give no bytes; system exclusive goes out as its bytes (F0 form:
// F0 and the data, F7 form: the data as it stands); every channel event
// goes out with its status byte, also where the file uses running status.
//
// A pure function of the file's bytes: no I/O, no state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvix {

struct SmfEvent {
    uint64_t atMicroseconds = 0; // from the start of the file
    uint32_t offset = 0;         // of its bytes in SmfSong::bytes
    uint32_t length = 0;
};

struct SmfSong {
    uint16_t format = 0;
    uint16_t tracks = 0;
    std::vector<SmfEvent> events;  // in the order they are played
    std::vector<uint8_t> bytes;    // the bytes of every event, back to back
    uint64_t endMicroseconds = 0;  // when the last track ends

    std::span<const uint8_t> Bytes(const SmfEvent& event) const
    {
        return std::span<const uint8_t>(bytes).subspan(event.offset, event.length);
    }
};

struct SmfDamage {
    std::size_t offset = 0; // in the file
    std::string what;
};

// Reads a whole file. False when it is damaged (a bad header, a chunk that
// runs past the end, a truncated event, a running status with no status
// before it, an event kind a file cannot hold): where and what in `damage`.
bool ReadSmf(std::span<const uint8_t> file, SmfSong& song, SmfDamage& damage);

} // namespace orvix
