#pragma once
// Turns a captured MIDI byte stream, framed by the inlet, into the events of a Standard MIDI
// File track (480 ticks a quarter note at 120 BPM), so that reading the
// file back gives the very bytes that were captured, in their order:
//   - a channel message with its own status byte, whole and with nothing
//     in between, is a channel event;
//   - a system exclusive message is a sysex event, in packets (an F0 event,
//     then F7 events) when it is cut by a flush or runs long;
//   - everything else (data under running status, system common and real
//     time bytes, a message cut short) goes out in the F7 escape form,
//     which a reader sends as it stands.
// What each byte is, the inlet's framing says (MessageFramer); the encoder
// only keeps the bytes of an event not yet whole, since an event is
// written whole. Pure: no I/O.

#include <cstdint>
#include <span>
#include <vector>

#include "host/framing/MessageFramer.h"

namespace orvix {

class SmfTrackEncoder {
public:
    static constexpr uint16_t kTicksPerQuarter = 480;
    static constexpr uint32_t kMicrosecondsPerQuarter = 500'000;

    static uint64_t TickAt(uint64_t microseconds)
    {
        return microseconds * kTicksPerQuarter / kMicrosecondsPerQuarter;
    }

    // Bytes that arrived `microseconds` after the capture began (never
    // earlier than bytes added before), each one after the first
    // `microsecondsPerByte` later, with the messages the inlet framed of
    // them (their offsets into `bytes`).
    void Add(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, uint64_t microseconds,
             double microsecondsPerByte = 0);
    // Puts into the events what is still pending from before `microseconds`
    // (a message not yet complete, a sysex so far), so that the events hold
    // every byte added before then.
    void Cut(uint64_t microseconds);
    // Puts everything still pending into the events: the stream has ended.
    void Finish();
    // Moves the encoded events (each a delta time and an event) onto `out`.
    void Take(std::vector<uint8_t>& out);

private:
    enum class Pending : uint8_t { None, Channel, Sysex };

    void Byte(MidiRole role, uint8_t byte, uint64_t tick, bool completes);
    void Start(Pending kind, uint8_t status, uint64_t tick);
    void PendingAsEscape();
    void SysexPacket(bool last);
    void Escape(uint8_t byte, uint64_t tick);
    void CloseEscape();
    void Event(uint64_t tick, uint8_t kind, std::span<const uint8_t> bytes);
    void Delta(uint64_t tick);

    std::vector<uint8_t> out_;
    uint64_t lastTick_ = 0;

    Pending pending_ = Pending::None;
    std::vector<uint8_t> bytes_; // of the pending message (or sysex packet)
    uint64_t pendingTick_ = 0;
    bool packetSent_ = false; // a sysex whose first packet is out

    std::vector<uint8_t> escape_;
    uint64_t escapeTick_ = 0;
};

} // namespace orvix
