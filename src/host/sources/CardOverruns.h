#pragma once
// What a sound card's MIDI driver lost before the sequencer had it: the
// kernel counts, for each raw MIDI input that is open, the bytes that did
// not fit in its buffer ("Overruns" in /proc/asound/cardN/midiD). The
// sequencer's bridge to the device (snd-seq-midi) keeps a 4 KB buffer and
// says nothing of what it lost; these counters do. They start again from
// zero each time the input is opened.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvix {

// Each MIDI device file of the card ("midi0"), with its inputs' overruns.
std::map<std::string, uint64_t> DeviceOverruns(int card, const std::string& root = "/proc/asound");

// The sum of the card's input overrun counters (those of inputs that are
// open); empty when the card has no MIDI files to read.
std::optional<uint64_t> CardInputOverruns(int card, const std::string& root = "/proc/asound");

// The rise of the counters of the cards watched. One thread only.
class CardOverrunWatch {
public:
    explicit CardOverrunWatch(std::string root = "/proc/asound") : root_(std::move(root)) {}
    // Watches `card` from its count now (what rose before is not ours).
    void Watch(int card);
    bool empty() const { return last_.empty(); }
    // What the watched counters rose by since the last look. A counter
    // lower than it was has started again (the input was opened again):
    // all of it is new.
    uint64_t Rise();

private:
    std::string root_;
    std::map<int, std::map<std::string, uint64_t>> last_; // by card, by device file
    uint64_t pending_ = 0;
};

} // namespace orvix
