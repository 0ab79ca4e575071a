#include "host/thru/AlsaThruEncoder.h"

#include <new>

namespace orvix {

AlsaThruEncoder::AlsaThruEncoder()
{
    if (snd_midi_event_new(kSysexPiece, &encoder_) < 0)
        throw std::bad_alloc();
}

AlsaThruEncoder::~AlsaThruEncoder()
{
    snd_midi_event_free(encoder_);
}

const snd_seq_event_t* AlsaThruEncoder::Feed(uint8_t byte, int port)
{
    snd_seq_ev_clear(&event_);
    // An undefined status (F4, F5) or an F7 outside a sysex makes an
    // event of no type: nothing to send.
    if (snd_midi_event_encode_byte(encoder_, byte, &event_) != 1 || event_.type == SND_SEQ_EVENT_NONE)
        return nullptr;
    snd_seq_ev_set_source(&event_, port);
    snd_seq_ev_set_subs(&event_);
    snd_seq_ev_set_direct(&event_);
    return &event_;
}

} // namespace orvix
