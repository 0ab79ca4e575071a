/*
 * Sorts each captured byte into a channel event, a sysex packet or an escape, and encodes these
 * with delta times into out_. Add gives every byte a role and a tick, and Byte then gathers it in
 * bytes_ (an event not yet whole) or escape_ (bytes sent as they stand). Order is kept by emptying
 * the older buffer before a later byte goes elsewhere. Ticks must not run back, and Cut or Finish
 * must come before Take, or gathered bytes stay behind.
 */
#include "host/capture/SmfTrackEncoder.h"

namespace orvix {

namespace {

// A sysex or an escape longer than this goes out in packets, so that a
// flood is not held in memory.
constexpr std::size_t kPacket = 4096;

// Splits the value into groups of 7 bits, lowest first, then writes them highest first with the
// top bit set on all but the last: 200 becomes 81 48, and 0 a single 00. Ten groups are enough for
// 64 bits.
void AppendVariable(std::vector<uint8_t>& out, uint64_t value)
{
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

} // namespace

void SmfTrackEncoder::Add(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages,
                          uint64_t microseconds, double microsecondsPerByte)
{
    const uint64_t tick = TickAt(microseconds);
    for (const FramedMessage& message : messages) {
        for (uint32_t i = 0; i < message.length; ++i) {
            const uint32_t at = message.offset + i;
            const bool last = i + 1 == message.length;
            MidiRole role = MidiRole::Data;
            // A message under running status begins with a data byte, so it never gets the Status
            // role; its bytes stay Data and end up in an escape.
            if (message.realTime())
                role = MidiRole::RealTime;
            else if (message.stray())
                role = MidiRole::Stray;
            else if (i == 0 && message.starts && !message.running)
                role = MidiRole::Status;
            else if (message.status == 0xF0)
                role = last && message.whole ? MidiRole::SysexEnd : MidiRole::SysexData;
            // `at` counts from the start of the chunk, not of the message. With a chunk at 1000
            // and 320 microseconds a byte, byte 4 is at 2280, which is tick 2.
            Byte(role, bytes[at],
                 microsecondsPerByte > 0 ? TickAt(microseconds + uint64_t(double(at) * microsecondsPerByte)) : tick,
                 last && message.whole);
        }
    }
}

void SmfTrackEncoder::Byte(MidiRole role, uint8_t byte, uint64_t tick, bool completes)
{
    // A case that returns has dealt with its byte; one that breaks leads to the escape at the end.
    // For 90 3C F8 40, the F8 first sends 90 3C out as an escape, then itself; the 40 finds no
    // pending message and is escaped too.
    switch (role) {
    case MidiRole::Status:
        PendingAsEscape(); // a message it cuts short goes out as it stands
        if (byte < 0xF0)
            Start(Pending::Channel, byte, tick);
        else if (byte == 0xF0)
            Start(Pending::Sysex, byte, tick);
        else
            Escape(byte, tick); // system common
        return;
    case MidiRole::Data:
        if (pending_ != Pending::Channel)
            break; // running status, or the rest of a message cut before
        bytes_.push_back(byte);
        if (completes) {
            Event(pendingTick_, bytes_[0], std::span<const uint8_t>(bytes_).subspan(1));
            pending_ = Pending::None;
            bytes_.clear();
        }
        return;
    case MidiRole::SysexData:
    case MidiRole::SysexEnd:
        if (pending_ != Pending::Sysex)
            break; // the rest of a system exclusive cut before
        // Empty only after a packet has gone out: the next packet is timed by its own first byte.
        if (bytes_.empty())
            pendingTick_ = tick;
        bytes_.push_back(byte);
        if (role == MidiRole::SysexEnd)
            SysexPacket(true);
        else if (bytes_.size() >= kPacket)
            SysexPacket(false);
        return;
    case MidiRole::RealTime: // it may stand anywhere, but not inside an SMF event
    case MidiRole::Stray:
        break;
    }
    PendingAsEscape();
    Escape(byte, tick);
}

void SmfTrackEncoder::Start(Pending kind, uint8_t status, uint64_t tick)
{
    pending_ = kind;
    bytes_.assign(1, status);
    pendingTick_ = tick;
    packetSent_ = false;
}

void SmfTrackEncoder::PendingAsEscape()
{
    // These bytes came before the one that interrupts them, so they keep the earlier tick. Of a
    // sysex already partly written, only the unsent rest is still here, so nothing goes out twice.
    for (uint8_t byte : bytes_)
        Escape(byte, pendingTick_);
    pending_ = Pending::None;
    bytes_.clear();
    packetSent_ = false;
}

void SmfTrackEncoder::SysexPacket(bool last)
{
    // F0 43 10, cut, then 05 F7 gives the events F0 02 43 10 and F7 02 05 F7. A second cut with no
    // new bytes writes nothing.
    if (!packetSent_)
        Event(pendingTick_, 0xF0, std::span<const uint8_t>(bytes_).subspan(1)); // F0, then its length and data
    else if (!bytes_.empty())
        Event(pendingTick_, 0xF7, bytes_);
    packetSent_ = !last;
    bytes_.clear();
    if (last)
        pending_ = Pending::None;
}

void SmfTrackEncoder::Escape(uint8_t byte, uint64_t tick)
{
    // Bytes of one tick share an escape; a new tick needs its own delta time, hence its own event.
    if (!escape_.empty() && escapeTick_ != tick)
        CloseEscape();
    if (escape_.empty())
        escapeTick_ = tick;
    escape_.push_back(byte);
    if (escape_.size() >= kPacket)
        CloseEscape();
}

void SmfTrackEncoder::CloseEscape()
{
    if (escape_.empty())
        return;
    Delta(escapeTick_);
    out_.push_back(0xF7);
    AppendVariable(out_, escape_.size());
    out_.insert(out_.end(), escape_.begin(), escape_.end());
    escape_.clear();
}

void SmfTrackEncoder::Event(uint64_t tick, uint8_t kind, std::span<const uint8_t> bytes)
{
    // The open escape holds earlier bytes, so it must be written first.
    CloseEscape();
    Delta(tick);
    out_.push_back(kind);
    if (kind == 0xF0 || kind == 0xF7)
        AppendVariable(out_, bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void SmfTrackEncoder::Delta(uint64_t tick)
{
    // A delta time has at most 4 bytes: a longer silence is bridged by
    // empty text events.
    constexpr uint64_t kLongestDelta = 0x0FFF'FFFF;
    // Unsigned, so a tick before lastTick_ would wrap to a huge gap. A gap of 0x10000005 gives one
    // empty text event after the longest delta, then a delta of 6.
    uint64_t gap = tick - lastTick_;
    for (; gap > kLongestDelta; gap -= kLongestDelta) {
        AppendVariable(out_, kLongestDelta);
        out_.insert(out_.end(), {0xFF, 0x01, 0x00});
    }
    AppendVariable(out_, gap);
    lastTick_ = tick;
}

void SmfTrackEncoder::Cut(uint64_t microseconds)
{
    // A pending message that began at or after this tick stays. One cut here is escaped and so is
    // its remainder later, while a sysex stays open and goes on in F7 packets.
    if (pending_ != Pending::None && pendingTick_ < TickAt(microseconds)) {
        if (pending_ == Pending::Sysex)
            SysexPacket(false);
        else
            PendingAsEscape();
    }
    CloseEscape();
}

void SmfTrackEncoder::Finish()
{
    if (pending_ == Pending::Sysex)
        SysexPacket(false);
    else
        PendingAsEscape();
    CloseEscape();
}

void SmfTrackEncoder::Take(std::vector<uint8_t>& out)
{
    // lastTick_ is kept, so the next batch's first delta counts on from the last event taken here.
    out.insert(out.end(), out_.begin(), out_.end());
    out_.clear();
}

} // namespace orvix
