#pragma once
// The inlet: the one road of a byte from any source to the card's wire.
// Every source hands its bytes here, with their time on the source's own
// timeline where it keeps one, and nothing else. In this order the inlet
//   1. runs the taps that see what the source sent (capture, the
//      information line, thru),
//   2. runs the stage that rewrites it (the filter),
//   3. runs the taps that see what the card is given (the trace),
//   4. and alone queues the bytes on the card's wire (pc/MidiWire).
// Taps take the bytes as they came (InletTap) or framed into messages
// (InletMessageTap); each side that has a message tap frames its stream
// once, with the one framer (MessageFramer), for all of them.
// A merge of several inputs has an inlet of its own per input, without
// taps, and hands what it merges to the run's inlet, each input's bytes
// with its number (SetInput).
//
// Thread rule: the inlet runs on the thread that hands it the bytes, one
// at a time: a source's own thread, or, for a source whose bytes come on a
// real-time thread that must not wait (JACK's), the wire's taker (the CPU
// thread, or the merge thread), which fetches them when it finds the wire
// empty (MidiWire::SetRefill). Taps are therefore quick and never wait.
// Everything to set up (taps, stage) is set before the source starts.

#include <span>
#include <vector>

#include "host/inlet/InletTap.h"
#include "pc/MidiWire.h"

namespace orvix {

class Inlet {
public:
    explicit Inlet(MidiWire& wire) : wire_(wire) {}
    Inlet(const Inlet&) = delete;
    Inlet& operator=(const Inlet&) = delete;

    // --- Before the source starts ---
    void AddTap(InletTap& tap) { taps_.push_back(&tap); }
    void SetStage(InletStage* stage) { stage_ = stage; }
    void AddQueuedTap(InletTap& tap) { queuedTaps_.push_back(&tap); }
    // Taps of the same two sides that take messages.
    void AddTap(InletMessageTap& tap) { framed_.Add(tap); }
    void AddQueuedTap(InletMessageTap& tap) { queuedFramed_.Add(tap); }
    // The wire stores the source time of every byte (MidiWire::KeepSourceTimes).
    void KeepSourceTimes()
    {
        wire_.KeepSourceTimes();
        wireKeepsTimes_ = true;
    }

    // --- The source's side (one thread at a time) ---
    // As MidiWire::Push: a live wire never waits, any other blocks while
    // full; false when the wire was closed meanwhile.
    bool Push(std::span<const uint8_t> bytes) { return Run(bytes, nullptr); }
    bool Push(std::span<const uint8_t> bytes, const SourceTime& time) { return Run(bytes, &time); }
    // Bytes of many times at once, in runs of one time each (none empty):
    // the taps see each run as a push of its own, and the wire is handed
    // them in one push, which a push a time would cost the same again for
    // each. Only where TakesRuns says so.
    bool PushRuns(std::span<const uint8_t> bytes, std::span<const InletRun> runs);
    // No stage rewrites the bytes, and the wire keeps no time of its own
    // for each: a source that knows the times of many pushes ahead (a file
    // at max) may hand them at once with PushRuns.
    bool TakesRuns() const { return !stage_ && !wireKeepsTimes_; }
    // Pushes the bytes only when the wire can queue all they may become
    // without waiting; false, with nothing pushed and no tap run, when it
    // cannot or is closed.
    bool TryPush(std::span<const uint8_t> bytes, const SourceTime* time);
    // With several --in: the bytes handed over next come from input
    // `input` (1 on; 0: not known, as from a single input).
    void SetInput(unsigned input);
    bool WaitListening() { return wire_.WaitListening(); }
    void NotifyTaker() { wire_.NotifyTaker(); }
    void End() { wire_.End(); }
    void Close() { wire_.Close(); }

    MidiWire& wire() { return wire_; }
    const MidiWire& wire() const { return wire_; }

private:
    // One side's message taps and the framing of its stream for them.
    class Framing {
    public:
        void Add(InletMessageTap& tap);
        void InputIs(unsigned input);
        void Tell(std::span<const uint8_t> bytes, const SourceTime* time);

    private:
        std::vector<InletMessageTap*> taps_;
        MessageFramer framer_;
        std::vector<FramedMessage> messages_; // kChunk of room, made before the source starts
    };

    bool Run(std::span<const uint8_t> bytes, const SourceTime* time);
    // Queues what the stage passed, after the queued taps.
    bool Queue(std::span<const uint8_t> bytes, const SourceTime* time);

    MidiWire& wire_;
    std::vector<InletTap*> taps_;
    InletStage* stage_ = nullptr;
    std::vector<InletTap*> queuedTaps_;
    Framing framed_, queuedFramed_;
    unsigned input_ = 0;
    bool wireKeepsTimes_ = false;
};

} // namespace orvix
