#pragma once
// What the inlet runs on a source's bytes: taps that see them and the
// stage that rewrites them (the filter).

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/framing/MessageFramer.h"
#include "pc/MidiWire.h"

namespace orvix {

// A stretch of a push whose bytes share one source time: the bytes from
// the end of the run before (0 for the first) up to `end`.
struct InletRun {
    std::size_t end = 0;
    SourceTime time;
};

// Calls each(run's bytes, its time) for every run of `bytes` that holds any.
template <class Each>
void ForEachRun(std::span<const uint8_t> bytes, std::span<const InletRun> runs, Each&& each)
{
    std::size_t begin = 0;
    for (const InletRun& run : runs) {
        if (run.end > begin)
            each(bytes.subspan(begin, run.end - begin), run.time);
        begin = run.end;
    }
}

// Sees bytes on the inlet's thread (see Inlet.h). It must be quick and
// never wait: the source, or the card's taker, waits for it.
class InletTap {
public:
    virtual ~InletTap() = default;
    // Bytes from a source without a time of its own: they came now.
    virtual void Delivered(std::span<const uint8_t> bytes) = 0;
    // Bytes with the source's own time; a tap that does not look at times
    // takes them as come now.
    virtual void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time)
    {
        (void)time;
        Delivered(bytes);
    }
    // Bytes in runs of one time each (Inlet::PushRuns), as one DeliveredAt a
    // run; a tap with a cost per call takes them at once.
    virtual void DeliveredRuns(std::span<const uint8_t> bytes, std::span<const InletRun> runs)
    {
        ForEachRun(bytes, runs,
                   [this](std::span<const uint8_t> run, const SourceTime& time) { DeliveredAt(run, time); });
    }
    // With several --in: the bytes delivered from now on came from input
    // `input` (1 on; 0: not known). Told only when it changes.
    virtual void InputIs(unsigned input) { (void)input; }
};

// Sees what the inlet framed (MessageFramer) on the inlet's thread, one
// call a push (or a chunk of kChunk bytes of a longer one): the push's
// bytes and the messages, or parts of messages, they carry. Quick and
// never waits, as InletTap.
class InletMessageTap {
public:
    virtual ~InletMessageTap() = default;
    // `time`: the source's own time of bytes[0], each byte after it
    // time->perByte later; null when the bytes came now.
    virtual void Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages,
                        const SourceTime* time) = 0;
    // As InletTap::InputIs.
    virtual void InputIs(unsigned input) { (void)input; }
};

// Rewrites what a source sent before the card is given it (the filter). It
// is handed at most kChunk bytes at a time and returns the bytes to queue
// in their place (at most twice as many), in storage of its own that stays
// valid until its next call.
class InletStage {
public:
    static constexpr std::size_t kChunk = 4096;
    virtual ~InletStage() = default;
    virtual std::span<const uint8_t> Pass(std::span<const uint8_t> bytes) = 0;
};

} // namespace orvix
