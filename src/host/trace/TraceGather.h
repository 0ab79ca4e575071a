#pragma once
// Puts the parts of messages the inlet framed (FramedMessage) together
// into the trace's messages: a message is handed on when it is whole, with
// the time of its last byte; a real-time one at once, before the message it
// interrupts; a message a status byte cut short just before that byte's
// own. End hands on the message the stream left unfinished. It frames
// nothing itself: what a part is, the framer said.
//
// It runs on the trace's writer thread. A system exclusive of any length is
// one message, gathered in a buffer that grows with it and keeps its size.

#include <cstdint>
#include <span>
#include <vector>

#include "host/framing/MessageFramer.h"
#include "host/trace/TraceLine.h"

namespace orvix {

// A message or a part of one, with what the trace keeps of it.
struct TracePart {
    std::span<const uint8_t> bytes;
    uint8_t status = 0;     // the status in force, under running status only; else 0
    bool starts = false;    // FramedMessage::starts
    bool whole = false;     // FramedMessage::whole
    bool running = false;   // FramedMessage::running
    bool cutsShort = false; // FramedMessage::cutsShort
    bool alone = false;     // FramedMessage::realTime()
    uint64_t micros = 0;    // of its last byte
    unsigned input = 0;     // which --in it came from, 1 on; 0: not known
};

class TraceGather {
public:
    explicit TraceGather(bool sent = false) : sent_(sent) { bytes_.reserve(4096); }

    template <class Emit>
    void Put(const TracePart& part, Emit&& emit)
    {
        if (part.alone) {
            emit(TraceMessage{part.bytes, false, false, part.micros, part.input, sent_});
            return;
        }
        if (part.cutsShort)
            End(emit);
        if (part.starts) {
            bytes_.clear();
            running_ = part.running;
            if (running_)
                bytes_.push_back(part.status);
            input_ = part.input;
        }
        bytes_.insert(bytes_.end(), part.bytes.begin(), part.bytes.end());
        micros_ = part.micros;
        if (part.whole)
            Hand(false, emit);
    }

    template <class Emit>
    void End(Emit&& emit)
    {
        Hand(true, emit);
    }

private:
    template <class Emit>
    void Hand(bool cut, Emit& emit)
    {
        if (bytes_.empty())
            return;
        emit(TraceMessage{{bytes_.data(), bytes_.size()}, running_, cut, micros_, input_, sent_});
        bytes_.clear();
    }

    const bool sent_; // orvix sent what it gathers
    std::vector<uint8_t> bytes_; // the message under way, its status byte first
    bool running_ = false;
    uint64_t micros_ = 0;
    unsigned input_ = 0;
};

} // namespace orvix
