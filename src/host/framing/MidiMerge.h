#pragma once
// Merges several MIDI byte streams into one at message boundaries, as a
// merge box does: a message goes out whole, never with another input's
// message inside it; a system exclusive goes out as it comes, and while it
// does the other inputs' messages wait; real-time bytes go out the moment
// they come, wherever the merged stream stands. A message sent under
// running status gets its status byte back when the merged stream's
// status in force is another one.
//
// An input that has begun a system exclusive on the merged stream and then
// sends nothing for kStallTimeout (no byte, and none waiting to be due)
// while another input waits loses the stream: the part that went out stays, and the rest of that system
// exclusive is dropped and counted. A short message (channel or system
// common) is held in its input until it is whole, so an input that sent a
// status byte and went quiet holds up no one; what it holds goes out as it
// came when its own next status byte cuts it short, or when it ends.
// Each input's bytes are framed as they are handed over, with the one
// framer, and wait framed in its backlog: a short message waits there,
// at its head, until the framer says it is whole.
//
// No threads and no clock of its own: the caller hands over bytes and the
// time, so tests can play any interleaving. Allocates only when built.

#include <chrono>
#include <cstdint>
#include <vector>

#include "host/framing/MidiFramer.h"
#include "pc/Clock.h"

namespace orvix {

class MidiMerge {
public:
    static constexpr std::chrono::milliseconds kStallTimeout{500};
    // Bytes an input may have taken that wait for the merged stream.
    static constexpr std::size_t kBacklog = 512;

    explicit MidiMerge(std::size_t inputs);

    // Input `input` may hand over another byte.
    bool HasRoom(std::size_t input) const { return lanes_[input].count - lanes_[input].held < kBacklog; }
    // One byte of an input (HasRoom first): a real-time byte goes to `out`
    // at once, any other waits for Merge.
    void Put(std::size_t input, uint8_t byte, Clock::TimePoint now, std::vector<uint8_t>& out);
    // The input has bytes that are not due yet (it is paced): it has not
    // gone quiet.
    void StillSending(std::size_t input, Clock::TimePoint now) { lanes_[input].lastHeard = now; }
    // The input has no more bytes: once what it has handed over is out,
    // it is done.
    void End(std::size_t input) { lanes_[input].ended = true; }

    // Appends to `out` whatever may go out now.
    void Merge(Clock::TimePoint now, std::vector<uint8_t>& out);

    // Which input the bytes appended to `out` came from: a segment from
    // each offset on, to the next, since the last ClearSegments (call it
    // whenever `out` is emptied).
    struct Segment {
        std::size_t from = 0;
        std::size_t input = 0;
    };
    const std::vector<Segment>& segments() const { return segments_; }
    void ClearSegments() { segments_.clear(); }

    // When Merge must run again even if no byte comes (an input that has
    // stalled in a system exclusive while another waits); max when never.
    Clock::TimePoint Deadline() const;
    // The input has ended and all it handed over is out (or dropped).
    bool InputDone(std::size_t input) const { return lanes_[input].done; }
    // Every input is done.
    bool Done() const;
    // Bytes dropped: the rest of a system exclusive that lost the stream,
    // and data bytes of no message that the merged stream would have read
    // as another input's.
    uint64_t dropped() const { return dropped_; }
    // Bytes handed over that have not gone out yet.
    uint64_t held() const;

private:
    static constexpr int kNone = -1;

    // A byte handed over, and what it is in its input's stream.
    struct Entry {
        uint8_t byte = 0;
        MidiFramed framed;
    };
    // Beside kBacklog bytes, the backlog holds the short message waiting at
    // its head (status and data bytes).
    static constexpr std::size_t kRing = kBacklog + 3;

    struct Lane {
        std::vector<Entry> backlog; // a ring of kRing entries
        std::size_t head = 0, count = 0;
        std::size_t held = 0;     // entries at the head: a short message that waits
        bool heldWhole = false;   // for the stream, being whole
        MidiFramer framer;    // frames the input's bytes as they are handed over
        bool cut = false;     // its system exclusive lost the stream: the rest is dropped
        bool ended = false;
        bool done = false;
        Clock::TimePoint lastHeard{}; // its last byte came, or went out as owner
    };

    // Works through one input's backlog as far as the merged stream lets it.
    bool Advance(int index, Clock::TimePoint now, std::vector<uint8_t>& out);
    // The short message of `count` entries at the head of the input's
    // backlog goes out, whole or as it came.
    void EmitShort(std::size_t input, std::size_t count, std::vector<uint8_t>& out);
    void Emit(uint8_t byte, std::size_t input, std::vector<uint8_t>& out);
    static const Entry& At(const Lane& lane, std::size_t i) { return lane.backlog[(lane.head + i) % kRing]; }
    void Pop(Lane& lane, std::size_t n = 1);
    // An input other than the owner waits for the merged stream.
    bool OthersWait() const;

    std::vector<Lane> lanes_;
    int owner_ = kNone;     // the input whose system exclusive is under way on the merged stream
    int next_ = 0;          // the input served first in the next pass
    MidiFramer outFramer_; // the merged stream as a receiver frames it
    std::vector<Segment> segments_;
    uint64_t dropped_ = 0;
};

} // namespace orvix
