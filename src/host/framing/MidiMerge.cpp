#include "host/framing/MidiMerge.h"

namespace orvix {

MidiMerge::MidiMerge(std::size_t inputs) : lanes_(inputs)
{
    for (Lane& lane : lanes_)
        lane.backlog.resize(kBacklog);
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
    lane.backlog[(lane.head + lane.count) % kBacklog] = byte;
    ++lane.count;
}

void MidiMerge::Pop(Lane& lane)
{
    lane.head = (lane.head + 1) % kBacklog;
    --lane.count;
}

void MidiMerge::Emit(uint8_t byte, std::size_t input, std::vector<uint8_t>& out)
{
    if (segments_.empty() || segments_.back().input != input)
        segments_.push_back({out.size(), input});
    out.push_back(byte);
    outFramer_.Feed(byte);
}

void MidiMerge::EmitHeld(std::size_t input, std::vector<uint8_t>& out)
{
    Lane& lane = lanes_[input];
    // Under running status the status byte is left out only where the
    // merged stream runs on under the same status.
    const bool skipStatus = lane.heldRunning && outFramer_.RunsOn(lane.held[0]);
    for (uint8_t i = skipStatus ? 1 : 0; i < lane.heldCount; ++i)
        Emit(lane.held[i], input, out);
    lane.heldCount = 0;
    lane.heldWhole = false;
    lane.heldRunning = false;
}

bool MidiMerge::Advance(int index, Clock::TimePoint now, std::vector<uint8_t>& out)
{
    Lane& lane = lanes_[std::size_t(index)];
    bool moved = false;
    for (;;) {
        const bool mine = owner_ == kNone || owner_ == index;
        if (lane.heldWhole) {
            if (!mine)
                return moved;
            EmitHeld(std::size_t(index), out);
            moved = true;
            continue;
        }
        if (lane.count == 0) {
            if (!lane.ended || lane.done)
                return moved;
            // The input has ended: what it holds goes out as it came.
            if (lane.heldCount > 0) {
                if (!mine)
                    return moved;
                EmitHeld(std::size_t(index), out);
            }
            if (owner_ == index)
                owner_ = kNone;
            lane.done = true;
            return true;
        }
        const uint8_t byte = lane.backlog[lane.head];
        MidiFramer probe = lane.framer;
        const MidiFramed framed = probe.Feed(byte);
        // A byte that must go out now, or that ends a part held back that
        // must go out first, waits while another input has the stream.
        const bool needsStream = (framed.cutsShort && lane.heldCount > 0) || framed.role == MidiRole::Stray ||
                                 (framed.role == MidiRole::Status && byte == 0xF0);
        if (needsStream && !mine)
            return moved;
        lane.framer = probe;
        Pop(lane);
        moved = true;
        if (framed.cutsShort && lane.heldCount > 0)
            EmitHeld(std::size_t(index), out); // the part the input sent goes out as it came
        switch (framed.role) {
        case MidiRole::Status:
            lane.cut = false;
            if (owner_ == index)
                owner_ = kNone; // its own status byte ends its system exclusive
            if (byte == 0xF0) {
                Emit(byte, std::size_t(index), out);
                owner_ = index;
                lane.lastHeard = now;
            } else {
                lane.held[0] = byte;
                lane.heldCount = 1;
                lane.heldWhole = framed.completes;
            }
            break;
        case MidiRole::Data:
            if (framed.starts) {
                lane.held[0] = framed.status;
                lane.heldCount = 1;
                lane.heldRunning = true;
            }
            lane.held[lane.heldCount++] = byte;
            lane.heldWhole = framed.completes;
            break;
        case MidiRole::SysexData:
        case MidiRole::SysexEnd:
            if (lane.cut) {
                ++dropped_;
            } else {
                Emit(byte, std::size_t(index), out);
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
            if (!outFramer_.inMessage() && outFramer_.WouldStray(byte))
                Emit(byte, std::size_t(index), out);
            else
                ++dropped_;
            break;
        case MidiRole::RealTime: break; // never held: Put sends it at once
        }
    }
}

uint64_t MidiMerge::held() const
{
    uint64_t total = 0;
    for (const Lane& lane : lanes_)
        total += lane.count + lane.heldCount - (lane.heldRunning ? 1 : 0);
    return total;
}

bool MidiMerge::OthersWait() const
{
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        const Lane& lane = lanes_[i];
        if (int(i) != owner_ && (lane.heldWhole || lane.count > 0 || (lane.ended && !lane.done)))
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
