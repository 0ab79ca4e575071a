#pragma once
// Standard MIDI Files built byte by byte, for the tests of the reader, the
// smf: source and the capture.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvix::test {

inline void AppendVariable(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

inline void AppendBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// One track's events, each a delta time and the event's bytes as the file
// holds them.
struct SmfTrack {
    std::vector<uint8_t> bytes;

    SmfTrack& Event(uint32_t delta, std::initializer_list<uint8_t> event)
    {
        AppendVariable(bytes, delta);
        bytes.insert(bytes.end(), event);
        return *this;
    }
    // A system exclusive (0xF0) or escape (0xF7) event with its length.
    SmfTrack& Sysex(uint32_t delta, uint8_t kind, std::vector<uint8_t> data)
    {
        AppendVariable(bytes, delta);
        bytes.push_back(kind);
        AppendVariable(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    SmfTrack& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter)
    {
        AppendVariable(bytes, delta);
        bytes.insert(bytes.end(), {0xFF, 0x51, 0x03});
        AppendBig(bytes, microsecondsPerQuarter, 3);
        return *this;
    }
    SmfTrack& End(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
};

inline std::vector<uint8_t> SmfFile(uint16_t format, uint16_t division, const std::vector<SmfTrack>& tracks)
{
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    AppendBig(out, format, 2);
    AppendBig(out, uint32_t(tracks.size()), 2);
    AppendBig(out, division, 2);
    for (const SmfTrack& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        AppendBig(out, uint32_t(track.bytes.size()), 4);
        out.insert(out.end(), track.bytes.begin(), track.bytes.end());
    }
    return out;
}

} // namespace orvix::test
