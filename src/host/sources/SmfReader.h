#pragma once
// A Standard MIDI File, read into the bytes a MIDI cable would carry and
// when: formats 0 and 1 merged by time (events at the same time in the
// order of their tracks, the first track's first), format 2 played one
// track after another. Tempo changes are honoured; meta events are not
// MIDI and give no bytes; system exclusive goes out as its bytes (F0 form:
// F0 and the data, F7 form: the data as it stands); every channel event
// goes out with its status byte, also where the file uses running status.
//
// A file cut off inside its last track (a download broken off, a disk that
// filled) plays the events of that track that are whole.
//
// A pure function of the file's bytes: no I/O, no state.

#include <cstddef>
#include <cstdint>
#include <optional>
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
    // The file ends inside its last track: where the first byte that is not
    // played stands (an event cut short, or the end of the file when the
    // track's length says more and its end-of-track is missing).
    std::optional<std::size_t> cutShortAt;

    std::span<const uint8_t> Bytes(const SmfEvent& event) const
    {
        return std::span<const uint8_t>(bytes).subspan(event.offset, event.length);
    }
};

struct SmfDamage {
    std::size_t offset = 0; // in the file
    std::string what;
};

// No MIDI file is larger.
constexpr std::size_t kLargestSmf = std::size_t(1) << 30;

// Reads a whole file. False when it is damaged (a bad header, larger than
// kLargestSmf, a chunk that runs past the end before the last track, a
// truncated event in a track before the last, a running status with no
// status before it, an event kind a file cannot hold): where and what in
// `damage`.
bool ReadSmf(std::span<const uint8_t> file, SmfSong& song, SmfDamage& damage);

// How much of a file ReadSmf looks at: the header and the chunks up to the
// last track the header announces (what follows is never played). Fed the
// file's first bytes as they are read, a prefix that only grows, it says
// when reading can stop: all of that is in, the bytes so far are no MIDI
// file, or they are more than kLargestSmf. A stream without end is known
// from its first bytes.
class SmfExtent {
public:
    bool Enough(std::span<const uint8_t> prefix);

private:
    bool header_ = false;  // the header is read
    uint32_t tracksLeft_ = 0;
    std::size_t next_ = 0; // where the next chunk starts
};

} // namespace orvix
