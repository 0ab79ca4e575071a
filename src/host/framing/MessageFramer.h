#pragma once
// Frames pushes of bytes into messages with the one framer (MidiFramer),
// for the inlet's taps that take messages. Nothing is held back between
// pushes: each push is told as the messages, or parts of messages, it
// carries, in the order of its bytes, so that a tap sees every byte when
// it comes. A message that a push leaves unfinished goes on in the next
// push's first part; a real-time byte inside a message splits it in two
// parts, with the real-time message between them.
// No allocation: the state is MidiFramer's few bytes.

#include <cstdint>
#include <span>

#include "host/framing/MidiFramer.h"

namespace orvix {

// A message, or the part of one a push carried: `length` bytes from
// `offset` in the push, as they were on the wire.
struct FramedMessage {
    uint32_t offset = 0;
    uint32_t length = 0;
    // The message's status byte: the one in force under running status, a
    // real-time or stray F7h byte itself; 0 for a data byte of no message.
    uint8_t status = 0;
    MidiKind kind = MidiKind::None;
    bool starts = false;    // the message begins with this part
    bool whole = false;     // and is whole with its last byte
    bool running = false;   // it came under running status: `status` was not on the wire
    bool cutsShort = false; // its first byte ended the message before it, which was not whole

    // A real-time message: it stands wherever it came and leaves the
    // message it interrupted as it was.
    bool realTime() const { return status >= 0xF8; }
    // A byte of no message (a data byte with no status in force, an F7h
    // outside a system exclusive).
    bool stray() const { return kind == MidiKind::None || kind == MidiKind::EndOfExclusive; }
};

class MessageFramer {
public:
    // Hands `emit` the messages (and parts) of `bytes`, the next bytes of
    // the stream, in order: at most bytes.size() of them.
    template <class Emit>
    void Frame(std::span<const uint8_t> bytes, Emit&& emit);

private:
    MidiFramer framer_;
};

template <class Emit>
void MessageFramer::Frame(std::span<const uint8_t> bytes, Emit&& emit)
{
    FramedMessage part; // the part under way; length 0: none
    const auto close = [&] {
        if (part.length > 0)
            emit(static_cast<const FramedMessage&>(part));
        part.length = 0;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const MidiFramed framed = framer_.Feed(bytes[i]);
        const bool alone = framed.role == MidiRole::RealTime || framed.role == MidiRole::Stray;
        if (alone || framed.starts)
            close(); // a real-time byte splits the part under way; a start ends it
        if (alone || framed.starts || part.length == 0) {
            part.offset = uint32_t(i);
            part.status = framed.status;
            part.kind = framed.kind;
            part.starts = framed.starts || framed.role == MidiRole::Stray;
            part.whole = false;
            part.running = framed.role == MidiRole::Data && framed.starts;
            part.cutsShort = framed.cutsShort;
        }
        ++part.length;
        if (alone || framed.completes) {
            part.whole = true;
            close();
        }
    }
    close();
}

} // namespace orvix
