#pragma once
// MIDI sources: where the bytes on the card's wire come from. Each source
// runs on a thread of its own and only pushes into the wire; how its bytes
// are paced onto the card is the machine's pacer's business, told by
// pacing().

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sources/InputPlan.h"
#include "host/sources/SourceNotices.h"
#include "host/thru/ThruTarget.h"
#include "pc/Clock.h"
#include "host/inlet/Inlet.h"
#include "pc/MidiWire.h"
#include "pc/Pacer.h"
#include "pc/Pacing.h"

namespace orvix {

// One input of a source made of several (a merge), for the information
// line: its name as --in gives it, what it has said, and whether all its
// bytes have gone on.
struct SourceInput {
    std::string name;
    const SourceNotices* notices = nullptr;
    const std::atomic<bool>* ended = nullptr;
};

class Source {
public:
    virtual ~Source() = default;
    // How the machine must pace this source's bytes.
    virtual Pacing pacing() const = 0;
    // Starts handing its bytes to the inlet on a thread of its own.
    virtual void Start(Inlet& inlet) = 0;
    // Stops the thread (the wire may be closed already) and waits for it.
    virtual void Stop() = 0;
    // What the source has said about itself while it ran.
    SourceNotices& notices() { return notices_; }
    // Bytes the source lost before they reached the wire (the wire counts
    // its own).
    virtual uint64_t dropped() const { return 0; }
    // Bytes the source still held when it stopped: not lost on the way,
    // but left unread at the end of the run (final once stopped).
    virtual uint64_t leftUnread() const { return 0; }
    // The times the source hands over are real time: a device's, or a
    // recording played at its pace. A replay at max stamps its bytes as a
    // line would carry them, far later than they come.
    virtual bool realTimes() const { return pacing().kind != MidiWire::Kind::Gated; }
    // Bytes a card's driver lost before the sequencer had them (its input
    // overran), for the ALSA source.
    virtual uint64_t droppedKernel() const { return 0; }
    // The inputs the source is made of, in the order given; empty for a
    // source of one input.
    virtual std::vector<SourceInput> inputs() const { return {}; }
    // Where --send reaches the device this source reads (the same ALSA
    // port's write side, the device, the serial line); empty when it has
    // none, with the reason in `why` when there is more to say than that.
    virtual std::optional<ThruTarget> wayBack(std::string& /*why*/) const { return std::nullopt; }
    // After Start: blocks until the source reads what its device sends (a
    // question sent before would lose its answer); false when the run ends
    // first. Most read from their open on, or their device holds what it
    // sends until they do.
    virtual bool WaitReading() { return true; }

private:
    SourceNotices notices_;
};

struct SourceOptions {
    // Each --in; none: ALSA, else JACK; more than one: merged into one
    // stream.
    std::vector<InputPlan> inputs;
    // Told each source of a merge just before it opens ("" the default one).
    std::function<void(const std::string&)> opening;
    Rate rate;                 // pacing of a recorded source
    bool rateGiven = false;    // --rate was given (else `rate` is the front end's default)
    bool loop = false;         // the demo repeats
    bool terminal = false;     // the run is in a terminal: a FIFO stays open for every new writer
    Clock* clock = nullptr;    // for sources that keep time; the real one when null
};

// Opens the source of the one input, or the merge of all. On failure returns null with a one-line reason in
// `error`.
std::unique_ptr<Source> OpenSource(const SourceOptions& options, std::string& error);

} // namespace orvix
