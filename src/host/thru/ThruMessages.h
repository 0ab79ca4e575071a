#pragma once
// Frames the thru's bytes into whole messages for a target that carries
// messages rather than bytes (JACK): each channel message with its status
// byte (under running status the status in force is put back in front), a
// system exclusive whole from F0h to F7h, a real-time byte as a message of
// its own the moment it comes, even inside another message. What makes no
// whole message (a data byte with no status, a message cut short by the
// next status, one longer than the room) is left out and counted.
//
// The room is allocated once; a message handed out stays valid until the
// next byte is fed, so a sender that cannot send it yet keeps it and feeds
// nothing more.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/framing/MidiFramer.h"

namespace orvix {

class ThruMessages {
public:
    struct Message {
        std::span<const uint8_t> bytes;
        uint32_t fromSource = 0; // of them, the source's own (a running status put back is not)
    };

    // Messages of up to `most` bytes; longer ones are left out.
    explicit ThruMessages(std::size_t most) : room_(most) {}

    // The message this byte makes whole, if any.
    std::optional<Message> Feed(uint8_t byte);

    // Bytes left out so far, and of them the long messages.
    uint64_t leftOut() const { return leftOut_; }
    uint64_t tooLong() const { return tooLong_; }

private:
    void Put(uint8_t byte)
    {
        if (length_ < room_.size())
            room_[length_] = byte;
        ++length_;
    }
    // The message under way is dropped (cut short, or made no message).
    void Abandon()
    {
        if (open_)
            leftOut_ += length_ - (implied_ ? 1 : 0);
        open_ = false;
        length_ = 0;
    }
    std::optional<Message> Whole();

    MidiFramer framer_;
    std::vector<uint8_t> room_;
    std::size_t length_ = 0;
    bool open_ = false;
    bool implied_ = false; // the status was put back in front
    uint8_t realTime_ = 0;
    uint64_t leftOut_ = 0;
    uint64_t tooLong_ = 0;
};

inline std::optional<ThruMessages::Message> ThruMessages::Whole()
{
    const uint32_t fromSource = uint32_t(length_ - (implied_ ? 1 : 0));
    open_ = false;
    if (length_ > room_.size()) {
        leftOut_ += fromSource;
        tooLong_ += fromSource;
        length_ = 0;
        return std::nullopt;
    }
    const Message message{{room_.data(), length_}, fromSource};
    length_ = 0;
    return message;
}

inline std::optional<ThruMessages::Message> ThruMessages::Feed(uint8_t byte)
{
    const MidiFramed framed = framer_.Feed(byte);
    switch (framed.role) {
    case MidiRole::RealTime: realTime_ = byte; return Message{{&realTime_, 1}, 1};
    case MidiRole::Status:
        Abandon();
        open_ = true;
        implied_ = false;
        Put(byte);
        return framed.completes ? Whole() : std::nullopt;
    case MidiRole::Data:
        if (framed.starts) {
            Abandon();
            open_ = true;
            implied_ = true;
            Put(framed.status);
        }
        Put(byte);
        return framed.completes ? Whole() : std::nullopt;
    case MidiRole::SysexData: Put(byte); return std::nullopt;
    case MidiRole::SysexEnd: Put(byte); return Whole();
    case MidiRole::Stray:
        Abandon();
        ++leftOut_;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvix
