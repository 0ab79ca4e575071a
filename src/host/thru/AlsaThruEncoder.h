#pragma once
// The thru's bytes as ALSA sequencer events, through libasound's own MIDI
// encoder: running status as the device sent it, a real-time byte the
// moment it comes, a system exclusive in pieces of up to 256 bytes (the
// sequencer's pool takes no bigger event at once; a receiver joins them).

#include <alsa/asoundlib.h>

#include <cstdint>

namespace orvix {

class AlsaThruEncoder {
public:
    static constexpr std::size_t kSysexPiece = 256;

    AlsaThruEncoder();
    ~AlsaThruEncoder();
    AlsaThruEncoder(const AlsaThruEncoder&) = delete;
    AlsaThruEncoder& operator=(const AlsaThruEncoder&) = delete;

    // The event this byte completes, or null; valid until the next byte.
    // The event is to be sent directly to the subscribers of `port`.
    const snd_seq_event_t* Feed(uint8_t byte, int port);

private:
    snd_midi_event_t* encoder_ = nullptr;
    snd_seq_event_t event_{};
};

} // namespace orvix
