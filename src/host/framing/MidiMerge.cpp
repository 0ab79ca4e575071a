#include "host/framing/MidiMerge.h"

namespace orvix {

MidiMerge::MidiMerge(std::size_t inputs) : lanes_(inputs)
{
    for (Lane& lane : lanes_)
        lane.backlog.resize(kRing);
    segments_.reserve(kBacklog * inputs);
}

void MidiMerge::Put(std::size_t input, uint8_t byte, Clock::TimePoint now, std::vector<uint8_t>& out)
{
    Lane& lane = lanes_[input];
    lane.lastHeard = now;
    if (byte >= 0xF8) {
        Emit(byte, input, out);
        return;
    }
    lane.backlog[(lane.head + lane.count) % kRing] = {byte, lane.framer.Feed(byte)};
    ++lane.count;
}

void MidiMerge::Pop(Lane& lane, std::size_t n)
{
    lane.head = (lane.head + n) % kRing;
    lane.count -= n;
}

void MidiMerge::Emit(uint8_t byte, std::size_t input, std::vector<uint8_t>& out)
{
    if (segments_.empty() || segments_.back().input != input)
        segments_.push_back({out.size(), input});
    out.push_back(byte);
    outFramer_.Feed(byte);
}

void MidiMerge::EmitShort(std::size_t input, std::size_t count, std::vector<uint8_t>& out)
{
    Lane& lane = lanes_[input];
    // Under running status the status byte is put back unless the merged
    // stream runs on under the same status.
    const MidiFramed& first = At(lane, 0).framed;
    if (first.role == MidiRole::Data && !outFramer_.RunsOn(first.status))
        Emit(first.status, input, out);
    for (std::size_t i = 0; i < count; ++i)
        Emit(At(lane, i).byte, input, out);
    Pop(lane, count);
    lane.held = 0;
    lane.heldWhole = false;
}

bool MidiMerge::Advance(int index, Clock::TimePoint now, std::vector<uint8_t>& out)
{
    Lane& lane = lanes_[std::size_t(index)];
    bool moved = false;
    for (;;) {
        const bool mine = owner_ == kNone || owner_ == index;
        if (lane.count == 0) {
            if (!lane.ended || lane.done)
                return moved;
            // The input has ended, and what it held has gone out.
            if (owner_ == index)
                owner_ = kNone;
            lane.done = true;
            return true;
        }
        const Entry& entry = At(lane, 0);
        const MidiFramed& framed = entry.framed;
        if (framed.role == MidiRole::Data || (framed.role == MidiRole::Status && entry.byte != 0xF0)) {
            // A short message: it waits in its input until whole, and then
            // for the stream; one its next status byte (or the end) cuts
            // short goes out as it came.
            if (framed.role == MidiRole::Status) {
                lane.cut = false;
                if (owner_ == index) {
                    owner_ = kNone; // its own status byte ends its system exclusive
                    moved = true;   // and the others may go on
                }
            }
            std::size_t n = 1;
            bool whole = framed.completes;
            for (; !whole && n < lane.count && At(lane, n).framed.role == MidiRole::Data && !At(lane, n).framed.starts;
                 ++n)
                whole = At(lane, n).framed.completes;
            lane.held = n;
            lane.heldWhole = whole;
            if (!whole && n == lane.count && !lane.ended)
                return moved;
            if (!mine)
                return moved;
            EmitShort(std::size_t(index), n, out);
            moved = true;
            continue;
        }
        // A byte that must go out now waits while another input has the
        // stream.
        const bool needsStream = framed.role == MidiRole::Stray || framed.role == MidiRole::Status;
        if (needsStream && !mine)
            return moved;
        Pop(lane);
        moved = true;
        switch (framed.role) {
        case MidiRole::Status: // F0
            lane.cut = false;
            Emit(entry.byte, std::size_t(index), out);
            owner_ = index;
            lane.lastHeard = now;
            break;
        case MidiRole::SysexData:
        case MidiRole::SysexEnd:
            if (lane.cut) {
                ++dropped_;
            } else {
                Emit(entry.byte, std::size_t(index), out);
                lane.lastHeard = now;
            }
            if (framed.role == MidiRole::SysexEnd) {
                lane.cut = false;
                if (owner_ == index)
                    owner_ = kNone;
            }
            break;
        case MidiRole::Stray:
            // Only where the merged stream has no message under way (a
            // stray F7 would end another input's system exclusive) and, for
            // a data byte, no status in force that would claim it.
            if (!outFramer_.inMessage() && outFramer_.WouldStray(entry.byte))
                Emit(entry.byte, std::size_t(index), out);
            else
                ++dropped_;
            break;
        case MidiRole::Data:
        case MidiRole::RealTime: break; // a short message above; real-time never waits: Put sends it
        }
    }
}

uint64_t MidiMerge::held() const
{
    uint64_t total = 0;
    for (const Lane& lane : lanes_)
        total += lane.count;
    return total;
}

bool MidiMerge::OthersWait() const
{
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        const Lane& lane = lanes_[i];
        // A short message still under way waits for its input, not the stream.
        if (int(i) != owner_ && (lane.count > lane.held || lane.heldWhole || (lane.ended && !lane.done)))
            return true;
    }
    return false;
}

void MidiMerge::Merge(Clock::TimePoint now, std::vector<uint8_t>& out)
{
    const int inputs = int(lanes_.size());
    for (;;) {
        bool moved = false;
        for (int k = 0; k < inputs; ++k)
            moved |= Advance((next_ + k) % inputs, now, out);
        if (owner_ != kNone && now - lanes_[std::size_t(owner_)].lastHeard >= kStallTimeout && OthersWait()) {
            // The owner has gone quiet inside its system exclusive: the
            // others go on, and its next input goes first.
            lanes_[std::size_t(owner_)].cut = true;
            next_ = (owner_ + 1) % inputs;
            owner_ = kNone;
            moved = true;
        }
        if (!moved)
            break;
    }
    // Whoever comes next goes first in the next pass.
    if (inputs > 0)
        next_ = (next_ + 1) % inputs;
}

Clock::TimePoint MidiMerge::Deadline() const
{
    if (owner_ == kNone || !OthersWait())
        return Clock::TimePoint::max();
    return lanes_[std::size_t(owner_)].lastHeard + kStallTimeout;
}

bool MidiMerge::Done() const
{
    for (const Lane& lane : lanes_)
        if (!lane.done)
            return false;
    return true;
}

} // namespace orvix
