#pragma once
// Frames a MIDI byte stream into messages the way a receiver does, one byte
// at a time, and says what each byte is:
//   - a status byte (80h-F7h) starts a message and ends the one before it,
//     which it may cut short; a system common status also ends running
//     status, and so does an F7h that ends no system exclusive;
//   - under running status each further set of data bytes is a message of
//     the channel status in force;
//   - a real-time byte (F8h-FFh, the undefined F9h and FDh too) is a message
//     of its own wherever it stands and leaves the message it interrupts as
//     it was;
//   - a system exclusive runs from F0h to F7h (or to the next status byte)
//     with any number of data bytes;
//   - the undefined system common F4h and F5h take no data bytes, so what
//     follows them belongs to no message until the next status byte.
// The kinds of message and their data-byte counts come from one table,
// MidiStatusInfo. No allocation: the state is a few bytes.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace orvix {

enum class MidiKind : uint8_t {
    NoteOff,
    NoteOn,
    PolyPressure,
    ControlChange,
    ProgramChange,
    ChannelPressure,
    PitchBend,
    SystemExclusive,
    TimeCode,
    SongPosition,
    SongSelect,
    TuneRequest,
    EndOfExclusive,
    Clock,
    Start,
    Continue,
    Stop,
    ActiveSensing,
    Reset,
    Undefined, // F4h, F5h, F9h, FDh
    None,      // a data byte of no message
};

// What the names of the kinds are, the trace says (kKindNames in
// src/host/trace/MessageNames.cpp, by MidiKind).
struct MidiStatusKind {
    MidiKind kind;
    uint8_t dataBytes; // system exclusive: 0, its data runs to F7h
};

// Channel kinds by the high nibble of the status (8 to E), then the system
// kinds by its low nibble (F0h to FFh).
inline constexpr MidiStatusKind kMidiStatusKinds[7 + 16] = {
    {MidiKind::NoteOff, 2},
    {MidiKind::NoteOn, 2},
    {MidiKind::PolyPressure, 2},
    {MidiKind::ControlChange, 2},
    {MidiKind::ProgramChange, 1},
    {MidiKind::ChannelPressure, 1},
    {MidiKind::PitchBend, 2},
    {MidiKind::SystemExclusive, 0}, // F0
    {MidiKind::TimeCode, 1},
    {MidiKind::SongPosition, 2},
    {MidiKind::SongSelect, 1},
    {MidiKind::Undefined, 0}, // F4
    {MidiKind::Undefined, 0}, // F5
    {MidiKind::TuneRequest, 0},
    {MidiKind::EndOfExclusive, 0},
    {MidiKind::Clock, 0}, // F8
    {MidiKind::Undefined, 0}, // F9
    {MidiKind::Start, 0},
    {MidiKind::Continue, 0},
    {MidiKind::Stop, 0},
    {MidiKind::Undefined, 0}, // FD
    {MidiKind::ActiveSensing, 0},
    {MidiKind::Reset, 0},
};

// The kind of a status byte, 80h-FFh.
inline const MidiStatusKind& MidiStatusInfo(uint8_t status)
{
    return kMidiStatusKinds[status < 0xF0 ? (status >> 4) - 8 : 7 + (status & 0x0F)];
}

enum class MidiRole : uint8_t {
    Status,    // a status byte that starts a message (channel, system common, F0h)
    Data,      // a data byte of a channel or system common message
    RealTime,  // a real-time byte, a message of its own
    SysexData, // a data byte inside a system exclusive
    SysexEnd,  // the F7h that ends a system exclusive
    Stray,     // a byte of no message: data with no status in force, an F7h outside a system exclusive
};

// What one byte is.
struct MidiFramed {
    MidiRole role = MidiRole::Stray;
    // The message the byte belongs to (a stray F7h: EndOfExclusive), its
    // status byte (the one in force under running status; 0: none) and its
    // data-byte count (0 for a system exclusive).
    MidiKind kind = MidiKind::None;
    uint8_t status = 0;
    uint8_t dataBytes = 0;
    // The byte begins a message: a status or real-time byte, or the first
    // data byte under running status.
    bool starts = false;
    bool completes = false; // the message is whole with this byte
    bool cutsShort = false; // a status byte (or stray F7h) that ends a message still lacking bytes
    // A data byte's place in its message, 0 the first (a system exclusive's
    // stops at the largest value).
    uint32_t index = 0;
};

class MidiFramer {
public:
    MidiFramed Feed(uint8_t byte);
    // Feeds the bytes and says how many of them begin a message (as
    // MidiFramed::starts), calling onRealTime(index, byte) for each
    // real-time byte: the one pass for a count over a flood, with the state
    // in locals and only what the count needs worked out.
    template <class OnRealTime>
    std::size_t CountStarts(std::span<const uint8_t> bytes, OnRealTime&& onRealTime);
    // A message is under way and not yet whole (a system exclusive until its end).
    bool inMessage() const { return open_; }
    // The next data byte would start a message of channel status `status`
    // without its status byte: the one rule for whether a message that came
    // under running status needs its status byte put back in front of it,
    // where a stream is rewritten (filtered, merged) on its way on.
    bool RunsOn(uint8_t status) const { return !open_ && current_ == status; }
    // `byte`, fed next, would be a byte of no message (MidiRole::Stray).
    bool WouldStray(uint8_t byte) const
    {
        return !sysex_ && (byte < 0x80 ? current_ == 0 : byte == 0xF7);
    }

private:
    // How many bytes from the first are data bytes (below 80h), looked at
    // eight at a time.
    static std::size_t DataRun(std::span<const uint8_t> bytes)
    {
        std::size_t n = 0;
        for (; n + 8 <= bytes.size(); n += 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + n, sizeof word);
            if (const uint64_t high = word & 0x8080808080808080u; high != 0) {
                const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                           : std::countl_zero(high);
                return n + std::size_t(bit / 8);
            }
        }
        while (n < bytes.size() && bytes[n] < 0x80)
            ++n;
        return n;
    }
    uint8_t current_ = 0; // the status of the message being framed, or the channel status in force; 0 none
    uint8_t needed_ = 0;  // its data bytes
    bool open_ = false;   // the message has begun and is not whole
    bool sysex_ = false;
    uint32_t got_ = 0;    // data bytes of the current message so far
};

// Forced inline: the information line frames every byte of a flood, and as
// a call per byte it cost three times what it does inline.
[[gnu::always_inline]] inline MidiFramed MidiFramer::Feed(uint8_t byte)
{
    MidiFramed framed;
    if (byte >= 0xF8) {
        framed.role = MidiRole::RealTime;
        framed.kind = MidiStatusInfo(byte).kind;
        framed.status = byte;
        framed.starts = true;
        framed.completes = true;
        return framed;
    }
    if (byte >= 0x80) {
        framed.cutsShort = open_ && !(sysex_ && byte == 0xF7);
        if (byte == 0xF7) {
            framed.kind = MidiKind::EndOfExclusive;
            framed.status = 0xF7;
            if (sysex_) {
                framed.role = MidiRole::SysexEnd;
                framed.kind = MidiKind::SystemExclusive;
                framed.status = 0xF0;
                framed.completes = true;
                framed.index = got_;
            }
            current_ = 0;
            open_ = sysex_ = false;
            return framed;
        }
        const MidiStatusKind& kind = MidiStatusInfo(byte);
        current_ = byte;
        needed_ = kind.dataBytes;
        got_ = 0;
        sysex_ = byte == 0xF0;
        open_ = sysex_ || needed_ > 0;
        if (!open_)
            current_ = 0; // a system common message with no data is whole, and nothing runs on
        framed.role = MidiRole::Status;
        framed.kind = kind.kind;
        framed.status = byte;
        framed.dataBytes = needed_;
        framed.starts = true;
        framed.completes = !open_;
        return framed;
    }
    if (sysex_) {
        framed.role = MidiRole::SysexData;
        framed.kind = MidiKind::SystemExclusive;
        framed.status = 0xF0;
        framed.index = got_;
        if (got_ < std::numeric_limits<uint32_t>::max())
            ++got_;
        return framed;
    }
    if (current_ == 0)
        return framed; // stray
    framed.role = MidiRole::Data;
    framed.kind = MidiStatusInfo(current_).kind;
    framed.status = current_;
    framed.dataBytes = needed_;
    if (!open_) { // running status: a new message without its status byte
        open_ = true;
        got_ = 0;
        framed.starts = true;
    }
    framed.index = got_++;
    if (got_ == needed_) {
        framed.completes = true;
        open_ = false;
        if (current_ >= 0xF0)
            current_ = 0; // a system common message does not run on
    }
    return framed;
}

template <class OnRealTime>
std::size_t MidiFramer::CountStarts(std::span<const uint8_t> bytes, OnRealTime&& onRealTime)
{
    // Feed's state, with `left` for open_ and got_ outside a system
    // exclusive: the data bytes the open message still lacks (0: none is
    // open). got_ and needed_ are read only while a message is open or
    // runs on, so what they hold otherwise does not matter.
    uint8_t current = current_;
    uint8_t needed = needed_;
    bool sysex = sysex_;
    uint32_t got = got_;
    uint32_t left = open_ && !sysex_ ? uint32_t(needed_ - got_) : 0;
    std::size_t starts = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const uint8_t byte = bytes[i];
        if (byte < 0x80) {
            // A run of data bytes is counted at once: a flood is mostly
            // messages under running status, whose data bytes need no look
            // each.
            const std::size_t run = DataRun(bytes.subspan(i));
            i += run;
            if (sysex) {
                constexpr uint32_t kMost = std::numeric_limits<uint32_t>::max();
                got = run < kMost - got ? uint32_t(got + run) : kMost;
                continue;
            }
            std::size_t rest = run;
            if (left > 0) { // the open message's bytes
                const uint32_t taken = uint32_t(std::min<std::size_t>(left, rest));
                rest -= taken;
                left -= taken;
                if (left == 0 && current >= 0xF0)
                    current = 0; // a system common message does not run on
            }
            // Running status: each further set of data bytes is a new
            // message without its status byte (a status in force always
            // takes data bytes).
            if (rest > 0 && current != 0) {
                const std::size_t messages = needed == 1 ? rest : (rest + needed - 1) / needed;
                starts += messages;
                left = uint32_t(messages * needed - rest);
            }
            continue;
        }
        if (byte >= 0xF8) {
            ++starts;
            onRealTime(i, byte);
        } else if (byte == 0xF7) {
            current = 0;
            sysex = false;
            left = 0;
        } else {
            ++starts;
            needed = MidiStatusInfo(byte).dataBytes;
            got = 0;
            sysex = byte == 0xF0;
            left = sysex ? 0 : needed;
            current = sysex || needed > 0 ? byte : 0;
        }
        ++i;
    }
    current_ = current;
    needed_ = needed;
    sysex_ = sysex;
    open_ = sysex || left > 0;
    got_ = sysex ? got : uint32_t(needed - left);
    return starts;
}

} // namespace orvix
