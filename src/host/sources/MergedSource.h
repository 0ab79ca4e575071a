#pragma once
// Several sources into the card's one wire, as a merge box joins MIDI
// cables. Each source hands its bytes to an inlet of its own, without
// taps, over a lane (a MidiWire, live or waiting as the source is); one
// merge thread moves whole messages from the lanes into the run's inlet
// (MidiMerge: a system exclusive is never split by another source's
// message, real-time bytes go between).
//
// Pacing. Live sources alone make a live wire, as one of them would. Any
// other source among them makes it gated: the program takes each byte when
// it is ready for it, so a recording is not lost while the program starts
// (a live wire would lose what comes then) nor overruns it later. Each lane
// keeps its source's own pace: a live source as it comes, a recorded one
// at its rate (or as it comes when it keeps its own time: the demo, smf:),
// and a gated one (--rate max, JACK) as fast as the gated wire takes it;
// but beside a live source a gated one is let through at the wire's speed
// (3125 bytes a second), as a merge box's one output cable would carry it,
// so that a file replayed at max cannot fill the card's wire ahead of what
// a player plays.
//
// With a live wire nothing moves before the card listens; a gated one
// holds what comes until the program asks. The merge ends its wire when
// every source has ended and all their bytes are through; a live source
// never ends by itself.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/framing/MidiMerge.h"
#include "host/sources/Source.h"
#include "pc/Waker.h"

namespace orvix {

class MergedSource final : public Source {
public:
    struct Input {
        std::string name; // as --in gives it
        std::unique_ptr<Source> source;
    };

    // The clock paces the lanes and times a stalled system exclusive; the
    // real one when null.
    MergedSource(std::vector<Input> inputs, Clock* clock, std::size_t laneCapacity = MidiWire::kCapacity);
    ~MergedSource() override;

    Pacing pacing() const override { return pacing_; }
    void Start(Inlet& inlet) override;
    void Stop() override;
    // What the sources lost, what their lanes lost (a live lane that was
    // full) and what the merge dropped.
    uint64_t dropped() const override;
    // What the sources, the lanes and the merge still held when it stopped.
    uint64_t leftUnread() const override { return unread_; }
    uint64_t droppedKernel() const override;
    std::vector<SourceInput> inputs() const override;

    // The rate a lane is let through at (bytes a second, 0: as it comes).
    unsigned laneRate(std::size_t input) const { return lanes_[input]->schedule.rate(); }

private:
    struct Lane {
        std::string name;
        std::unique_ptr<MidiWire> wire;
        std::unique_ptr<Inlet> inlet; // the lane's own, without taps
        std::unique_ptr<Source> source; // after the wire: it goes first
        ByteSchedule schedule; // as the card's pacer paces a line
        std::atomic<bool> ended{false};
    };

    void Run();

    SteadyClock steadyClock_;
    Clock& clock_;
    Waker waker_; // the lanes' pushes wake the merge thread
    std::vector<std::unique_ptr<Lane>> lanes_;
    Pacing pacing_;
    MidiMerge merge_;
    std::atomic<uint64_t> mergeDropped_{0};
    uint64_t unread_ = 0; // once stopped
    Inlet* out_ = nullptr; // the run's
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Opens the source of each input of `options`, in order, and
// merges them; null with the reason of the first that cannot be opened.
std::unique_ptr<Source> OpenMergedSource(const SourceOptions& options, std::string& error);

} // namespace orvix
