#pragma once
// The message trace's framing: bytes with their times in, whole messages
// out, as a receiver frames them (MidiFramer). A message is handed on when
// it is whole, with the time of its last byte: a real-time byte at once,
// before the message it interrupts; a message a status byte cut short just
// before that byte's own; a byte of no message alone. End hands on the
// message the stream left unfinished.
//
// It runs on the trace's writer thread. A system exclusive of any length is
// one message, gathered in a buffer that grows with it and keeps its size.

#include <cstdint>
#include <vector>

#include "host/framing/MidiFramer.h"
#include "host/trace/TraceLine.h"

namespace orvix {

class TraceFramer {
public:
    TraceFramer() { pending_.reserve(4096); }

    // `input`: which --in the byte came from (0: not known); a message is
    // said to come from the input of its first byte.
    template <class Emit>
    void Feed(uint8_t byte, uint64_t micros, unsigned input, Emit&& emit)
    {
        const MidiFramed framed = framer_.Feed(byte);
        if (framed.cutsShort)
            EmitPending(true, emit);
        switch (framed.role) {
        case MidiRole::RealTime:
        case MidiRole::Stray: emit(TraceMessage{{&byte, 1}, false, false, micros, input}); return;
        case MidiRole::Status:
            pending_.assign(1, byte);
            running_ = false;
            pendingInput_ = input;
            break;
        case MidiRole::Data:
            if (framed.starts) {
                pending_.assign(1, framed.status);
                running_ = true;
                pendingInput_ = input;
            }
            pending_.push_back(byte);
            break;
        case MidiRole::SysexData:
        case MidiRole::SysexEnd: pending_.push_back(byte); break;
        }
        pendingMicros_ = micros;
        if (framed.completes)
            EmitPending(false, emit);
    }

    template <class Emit>
    void End(Emit&& emit)
    {
        EmitPending(true, emit);
    }

private:
    template <class Emit>
    void EmitPending(bool cut, Emit& emit)
    {
        if (pending_.empty())
            return;
        emit(TraceMessage{{pending_.data(), pending_.size()}, running_, cut, pendingMicros_, pendingInput_});
        pending_.clear();
    }

    MidiFramer framer_;
    std::vector<uint8_t> pending_; // the message under way
    bool running_ = false;
    uint64_t pendingMicros_ = 0;
    unsigned pendingInput_ = 0;
};

} // namespace orvix
