/*
 * Turns one framed MIDI message into words for a trace: `text` gets the kind, channel and values,
 * `second` what a parameter controller amounts to. Decode is the way in and hands system
 * exclusives to SystemExclusive, controllers to Control and quarter frames to TimeCode. Most of it
 * is table lookup, but a data entry or a quarter frame has its full meaning only through the
 * messages before it, so the object keeps the selected parameter of each channel and the latest
 * time code pieces. Messages therefore have to come in stream order. Both strings are appended to,
 * not cleared.
 */
#include "host/trace/MessageNames.h"

#include <algorithm>
#include <cstdio>

#include "host/framing/MidiFramer.h"
#include "host/trace/Controllers.h"
#include "host/trace/Manufacturers.h"

namespace orvix {

namespace {

// By MidiKind, in its order.
constexpr std::array<const char*, 21> kKindNames{
    "note-off",   "note-on",   "poly-pressure", "control",  "program",     "channel-pressure",
    "pitch-bend", "sysex",     "mtc",           "song-pos", "song-select", "tune-request",
    "stray",      "clock",     "start",         "continue", "stop",        "sensing",
    "reset",      "undefined", "stray",
};
// Catches a kind added without a name, as long as None stays the last of the enum. It can't catch
// two names in the wrong order.
static_assert(kKindNames.size() == std::size_t(MidiKind::None) + 1);

// Indexed by note % 12, so it has to start at C.
constexpr std::array<const char*, 12> kNoteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Indexed by the piece number, 0 to 7. Even pieces carry the low four bits of a field, odd ones
// the high bits.
constexpr std::array<const char*, 8> kQuarterFrames{
    "frames-low",  "frames-high",  "seconds-low", "seconds-high",
    "minutes-low", "minutes-high", "hours-low",   "hours-high",
};

// Indexed by a two-bit rate, so the four entries cover whatever the bits hold.
constexpr std::array<const char*, 4> kFrameRates{"24 fps", "25 fps", "29.97 fps drop", "30 fps"};

// How a registered parameter's value reads.
enum class ParameterValue : uint8_t {
    Plain,             // the value alone
    SemitonesCents,    // MSB semitones, LSB cents
    // An LSB of 64 reads as 50.00 cents.
    SemitonesFraction, // MSB semitones, LSB in 100/128 cents
    // 12288 reads as +50.00 cents; the top value, 16383, reads as +99.99.
    FineCents,         // 8192 the centre, +-100 cents
    // An MSB of 52 reads as -12 semitones.
    CoarseSemitones,   // MSB, 64 the centre
    Msb,               // the MSB, a number
    MpeZone,           // MSB: member channels of the zone the channel manages
};

// `number` is the 14-bit parameter number, MSB << 7 | LSB: 61/2 is 7810. `value` picks the wording
// in Parameter.
struct RegisteredParameter {
    uint16_t number;
    const char* name;
    ParameterValue value;
};

constexpr RegisteredParameter kRegisteredParameters[] = {
    {0x0000, "pitch-bend sensitivity", ParameterValue::SemitonesCents},
    {0x0001, "fine tuning", ParameterValue::FineCents},
    {0x0002, "coarse tuning", ParameterValue::CoarseSemitones},
    {0x0003, "tuning program", ParameterValue::Msb},
    {0x0004, "tuning bank", ParameterValue::Msb},
    {0x0005, "modulation depth range", ParameterValue::SemitonesFraction},
    {0x0006, "MPE configuration", ParameterValue::MpeZone},
    {0x3D << 7 | 0, "azimuth angle", ParameterValue::Plain},
    {0x3D << 7 | 1, "elevation angle", ParameterValue::Plain},
    {0x3D << 7 | 2, "gain", ParameterValue::Plain},
    {0x3D << 7 | 3, "distance ratio", ParameterValue::Plain},
    {0x3D << 7 | 4, "maximum distance", ParameterValue::Plain},
    {0x3D << 7 | 5, "gain at maximum distance", ParameterValue::Plain},
    {0x3D << 7 | 6, "reference distance ratio", ParameterValue::Plain},
    {0x3D << 7 | 7, "pan spread angle", ParameterValue::Plain},
    {0x3D << 7 | 8, "roll angle", ParameterValue::Plain},
};

// What a universal message's bytes after its sub-IDs say.
enum class UniversalData : uint8_t {
    None,
    // A manufacturer ID, then eight bytes: two of family, two of model, four of version.
    IdentityReply,
    FullFrame,
    Level,        // a 14-bit value, LSB first
    Balance,      // a 14-bit value, 8192 the centre
    FineTuning,   // a 14-bit value, 8192 the centre, +-100 cents
    CoarseTuning, // MSB after the LSB, 64 the centre
    // Here the second sub-ID is itself the command, so the reader goes back to it rather than
    // starting after it.
    MachineControl,
};

// Negative, so that no second sub-ID read from a message can equal it.
constexpr int kAnySub2 = -1;

// A sub-ID means different things in the two classes (04h is MTC cueing in one, device control in
// the other), so `realTime` is part of the match. The search takes the first entry that fits,
// which is why a general entry placed before an exact one would hide it.
struct Universal {
    bool realTime;
    uint8_t sub1;
    int sub2; // kAnySub2: the name holds for any
    const char* name;
    UniversalData data;
};

// Exact sub-IDs first, then what holds for any second sub-ID.
constexpr Universal kUniversals[] = {
    {false, 0x06, 0x01, "identity request", UniversalData::None},
    {false, 0x06, 0x02, "identity reply", UniversalData::IdentityReply},
    {false, 0x09, 0x01, "GM on", UniversalData::None},
    {false, 0x09, 0x02, "GM off", UniversalData::None},
    {false, 0x09, 0x03, "GM2 on", UniversalData::None},
    {true, 0x01, 0x01, "MTC full frame", UniversalData::FullFrame},
    {true, 0x01, 0x02, "MTC user bits", UniversalData::None},
    {true, 0x04, 0x01, "master volume", UniversalData::Level},
    {true, 0x04, 0x02, "master balance", UniversalData::Balance},
    {true, 0x04, 0x03, "master fine tuning", UniversalData::FineTuning},
    {true, 0x04, 0x04, "master coarse tuning", UniversalData::CoarseTuning},
    {false, 0x01, kAnySub2, "sample dump header", UniversalData::None},
    {false, 0x02, kAnySub2, "sample data packet", UniversalData::None},
    {false, 0x03, kAnySub2, "sample dump request", UniversalData::None},
    {false, 0x04, kAnySub2, "MTC cueing", UniversalData::None},
    {false, 0x05, kAnySub2, "sample dump extension", UniversalData::None},
    {false, 0x06, kAnySub2, "general information", UniversalData::None},
    {false, 0x07, kAnySub2, "file dump", UniversalData::None},
    {false, 0x08, kAnySub2, "tuning standard", UniversalData::None},
    {false, 0x09, kAnySub2, "general MIDI", UniversalData::None},
    {false, 0x0A, kAnySub2, "downloadable sounds", UniversalData::None},
    {false, 0x0B, kAnySub2, "file reference", UniversalData::None},
    {false, 0x0C, kAnySub2, "MIDI visual control", UniversalData::None},
    {false, 0x0D, kAnySub2, "MIDI capability inquiry", UniversalData::None},
    {false, 0x7B, kAnySub2, "end of file", UniversalData::None},
    {false, 0x7C, kAnySub2, "wait", UniversalData::None},
    {false, 0x7D, kAnySub2, "cancel", UniversalData::None},
    {false, 0x7E, kAnySub2, "NAK", UniversalData::None},
    {false, 0x7F, kAnySub2, "ACK", UniversalData::None},
    {true, 0x01, kAnySub2, "MIDI time code", UniversalData::None},
    {true, 0x02, kAnySub2, "show control", UniversalData::None},
    {true, 0x03, kAnySub2, "notation information", UniversalData::None},
    {true, 0x04, kAnySub2, "device control", UniversalData::None},
    {true, 0x05, kAnySub2, "real-time MTC cueing", UniversalData::None},
    {true, 0x06, kAnySub2, "MMC", UniversalData::MachineControl},
    {true, 0x07, kAnySub2, "MMC response", UniversalData::None},
    {true, 0x08, kAnySub2, "tuning standard", UniversalData::None},
    {true, 0x09, kAnySub2, "controller destination", UniversalData::None},
    {true, 0x0A, kAnySub2, "key-based instrument control", UniversalData::None},
    {true, 0x0B, kAnySub2, "scalable polyphony", UniversalData::None},
    {true, 0x0C, kAnySub2, "mobile phone control", UniversalData::None},
};

struct MachineCommand {
    uint8_t command;
    const char* name;
};

// Searched from front to back, so the order is free.
constexpr MachineCommand kMachineCommands[] = {
    {0x01, "stop"},
    {0x02, "play"},
    {0x03, "deferred play"},
    {0x04, "fast forward"},
    {0x05, "rewind"},
    {0x06, "record strobe"},
    {0x07, "record exit"},
    {0x08, "record pause"},
    {0x09, "pause"},
    {0x0A, "eject"},
    {0x0B, "chase"},
    {0x0C, "command error reset"},
    {0x0D, "MMC reset"},
    {0x40, "write"},
    {0x41, "masked write"},
    {0x42, "read"},
    {0x43, "update"},
    {0x44, "locate"},
    {0x45, "variable play"},
    {0x46, "search"},
    {0x47, "shuttle"},
    {0x48, "step"},
    {0x49, "assign system master"},
    {0x4A, "generator command"},
    {0x4B, "MTC command"},
    {0x4C, "move"},
    {0x4D, "add"},
    {0x4E, "subtract"},
    {0x4F, "drop frame adjust"},
    {0x50, "procedure"},
    {0x51, "event"},
    {0x52, "group"},
    {0x53, "command segment"},
    {0x54, "deferred variable play"},
    {0x55, "record strobe variable"},
    {0x7C, "wait"},
    {0x7F, "resume"},
};

constexpr char kHex[] = "0123456789ABCDEF";

// Brings its own leading space, so that callers can add values one after another without minding
// separators.
void Number(std::string& out, long value)
{
    out += ' ';
    out += std::to_string(value);
}

void Hex(std::string& out, uint8_t byte)
{
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// " 01:02:03:04 25 fps"; hours carry the rate in bits 5 and 6.
void AppendTime(std::string& out, uint8_t hoursAndRate, uint8_t minutes, uint8_t seconds, uint8_t frames,
                bool withRate = true)
{
    // The masks below bound each field to two digits, so the longest text is 12 characters and
    // fits.
    char time[24];
    std::snprintf(time, sizeof time, " %02u:%02u:%02u:%02u", unsigned(hoursAndRate & 0x1F), unsigned(minutes & 0x3F),
                  unsigned(seconds & 0x3F), unsigned(frames & 0x1F));
    out += time;
    if (withRate) {
        // An hours byte of 21h is hour 1 at rate 1: " 01:..." and "25 fps".
        out += ' ';
        out += kFrameRates[(hoursAndRate >> 5) & 3];
    }
}

// `sign` forces a plus on positive values: wanted for a tuning offset around a centre, not for a
// range.
void AppendCents(std::string& out, double cents, bool sign)
{
    char text[32];
    std::snprintf(text, sizeof text, sign ? " %+.2f cents" : " %.2f cents", cents);
    out += text;
}

// Joins two 7-bit halves without masking, so both have to be below 80h. LSB 00h and MSB 40h give
// 8192, the centre of the signed readings.
int Fourteen(uint8_t lsb, uint8_t msb)
{
    return lsb | msb << 7;
}

// Takes the data between F0h and F7h: class (7Eh or 7Fh), device, first sub-ID, second sub-ID,
// then the payload. `data` must not be empty. Each stage checks the length it needs, so a short
// message is described as far as it goes. F0 7F 7F 06 02 F7 reads "universal real-time device all:
// MMC play" after its size.
void UniversalMessage(std::span<const uint8_t> data, std::string& text)
{
    const bool realTime = data[0] == 0x7F;
    text += realTime ? " universal real-time" : " universal non-real-time";
    if (data.size() < 3)
        return;
    text += " device";
    // 7Fh addresses all devices. Other numbers are shown as sent, from 0, unlike channels, which
    // are shown from 1.
    if (data[1] == 0x7F)
        text += " all";
    else
        Number(text, data[1]);
    text += ':';
    // With no second sub-ID the value is -2, which equals neither a byte nor kAnySub2, so that
    // only the general entries can match.
    const int sub2 = data.size() > 3 ? data[3] : kAnySub2 - 1;
    const Universal* found = nullptr;
    for (const Universal& u : kUniversals) {
        if (u.realTime == realTime && u.sub1 == data[2] && (u.sub2 == sub2 || u.sub2 == kAnySub2)) {
            found = &u;
            break;
        }
    }
    if (!found) {
        text += " sub-ID ";
        Hex(text, data[2]);
        return;
    }
    text += ' ';
    text += found->name;
    // The minimum matters for a message of three bytes, where an offset of 4 would lie past the
    // end of the span.
    const std::span<const uint8_t> rest = data.subspan(std::min<std::size_t>(data.size(), 4));
    switch (found->data) {
    case UniversalData::None: break;
    case UniversalData::IdentityReply: {
        const ManufacturerId id = ManufacturerOf(rest);
        // The ID takes one or three bytes, so the reply needs 9 or 11 in all. The test comes
        // before the loop below, which reads eight bytes without further checks.
        if (id.length == 0 || rest.size() < id.length + 8) {
            text += " (too short)";
            break;
        }
        text += ' ';
        AppendManufacturer(text, id);
        // A label stands at the first byte of each field and null at the bytes that continue it.
        // The bytes are printed in the order they were sent.
        const char* fields[] = {", family", nullptr, ", model", nullptr, ", version", nullptr, nullptr, nullptr};
        for (std::size_t i = 0; i < 8; ++i) {
            text += fields[i] ? fields[i] : "";
            text += ' ';
            Hex(text, rest[id.length + i]);
        }
        break;
    }
    case UniversalData::FullFrame:
        if (rest.size() >= 4)
            AppendTime(text, rest[0], rest[1], rest[2], rest[3]);
        break;
    case UniversalData::Level:
        if (rest.size() >= 2)
            Number(text, Fourteen(rest[0], rest[1]));
        break;
    case UniversalData::Balance:
        if (rest.size() >= 2) {
            char value[16];
            // Shown relative to the centre: 00h 40h reads +0, 00h 00h reads -8192.
            std::snprintf(value, sizeof value, " %+d", Fourteen(rest[0], rest[1]) - 8192);
            text += value;
        }
        break;
    case UniversalData::FineTuning:
        // 00h 60h is 12288, which lies 4096 above the centre and so reads +50.00 cents.
        if (rest.size() >= 2)
            AppendCents(text, (Fourteen(rest[0], rest[1]) - 8192) * 100.0 / 8192, true);
        break;
    case UniversalData::CoarseTuning:
        if (rest.size() >= 2) {
            char value[24];
            // Only the MSB counts here: 3Fh reads -1 semitones. The LSB before it still has to be
            // present.
            std::snprintf(value, sizeof value, " %+d semitones", int(rest[1]) - 64);
            text += value;
        }
        break;
    case UniversalData::MachineControl: {
        if (data.size() < 4)
            break;
        // The search above matched the first sub-ID alone, so the command has yet to be named. One
        // not in the table is shown in hex.
        const uint8_t command = data[3];
        const auto* name = std::find_if(std::begin(kMachineCommands), std::end(kMachineCommands),
                                        [command](const MachineCommand& c) { return c.command == command; });
        if (name == std::end(kMachineCommands)) {
            text += " command ";
            Hex(text, command);
            break;
        }
        text += ' ';
        text += name->name;
        // locate: 44h, 06h, 01h (the target), then the time
        if (command == 0x44 && data.size() >= 11 && data[4] == 0x06 && data[5] == 0x01)
            AppendTime(text, data[6], data[7], data[8], data[9], false);
        break;
    }
    }
}

// `message` starts with F0h, and the size printed counts F0h and a closing F7h. What follows
// depends on the first data byte: universal, non-commercial, or a manufacturer's ID. An empty one,
// F0 F7, shows only its size, 2.
void SystemExclusive(std::span<const uint8_t> message, bool cut, std::string& text)
{
    Number(text, long(message.size()));
    std::span<const uint8_t> data = message.subspan(1);
    // The end byte goes before decoding, or it would count as payload in the length checks. A
    // message that was cut may have none.
    if (!data.empty() && data.back() == 0xF7)
        data = data.first(data.size() - 1);
    if (!data.empty()) {
        if (data[0] == 0x7E || data[0] == 0x7F) {
            // Of a universal message cut short only the class is named, since its sub-IDs and
            // payload may be incomplete.
            if (cut)
                text += data[0] == 0x7F ? " universal real-time" : " universal non-real-time";
            else
                UniversalMessage(data, text);
        } else if (data[0] == 0x7D) {
            // Tested ahead of the manufacturer lookup, so that 7Dh gets this wording whatever the
            // table holds.
            text += " non-commercial";
        } else if (const ManufacturerId id = ManufacturerOf(data); id.length != 0) {
            text += ' ';
            AppendManufacturer(text, id);
        }
    }
    if (cut)
        text += " cut short";
}

} // namespace

// Safe to call on an empty message or one that starts with a data byte: both are "stray", and
// MidiStatusInfo is asked only about status bytes.
const char* MessageKindName(std::span<const uint8_t> message)
{
    if (message.empty() || message[0] < 0x80)
        return "stray";
    return kKindNames[std::size_t(MidiStatusInfo(message[0]).kind)];
}

void MessageNames::AppendNote(std::string& out, uint8_t note) const
{
    // Note 61 is 61 % 12 = 1, "C#".
    out += kNoteNames[note % 12];
    // Middle C (60) is in octave 3, 4 or 5.
    const int octave = note / 12 - 1 + (int(middleC_) - 1);
    // 60 / 12 - 1 is 4, and middleC_ shifts that by -1, 0 or +1 as its value is 0, 1 or 2. At the
    // lowest setting note 0 is "C-2".
    out += std::to_string(octave);
}

// Appends the kind first, then the channel, then the values. `second` is written only by way of
// Control. Controllers and quarter frames change the object's state, so decoding one message twice
// can give a different result the second time: a data increment would count twice.
void MessageNames::Decode(std::span<const uint8_t> message, bool cut, std::string& text, std::string& second)
{
    text += MessageKindName(message);
    if (message.empty() || message[0] < 0x80)
        return;
    const uint8_t status = message[0];
    const MidiStatusKind& info = MidiStatusInfo(status);
    if (status == 0xF0) {
        SystemExclusive(message, cut, text);
        return;
    }
    const std::span<const uint8_t> data = message.subspan(1);
    const uint8_t channel = status & 0x0F;
    // Below F0h the low four bits are the channel, 0 to 15, shown as 1 to 16. From F0h up they are
    // part of the status itself.
    if (status < 0xF0)
        Number(text, channel + 1);
    // Guards the reads of data[0] and data[1] below and keeps partial messages away from the kept
    // state. 90 3C alone reads "note-on 1 cut short".
    if (cut || data.size() < info.dataBytes) {
        text += " cut short";
        return;
    }
    switch (info.kind) {
    case MidiKind::NoteOff:
    case MidiKind::NoteOn:
    case MidiKind::PolyPressure:
        text += ' ';
        AppendNote(text, data[0]);
        text += " (" + std::to_string(data[0]) + ')';
        Number(text, data[1]);
        break;
    case MidiKind::ControlChange: Control(channel, data[0], data[1], text, second); break;
    case MidiKind::ProgramChange:
        // Program numbers are shown from 1, with the byte as sent in brackets: 0 reads "1 (0)".
        Number(text, data[0] + 1);
        text += " (" + std::to_string(data[0]) + ')';
        break;
    case MidiKind::ChannelPressure:
    case MidiKind::SongSelect: Number(text, data[0]); break;
    // The centre reads 0, and the range is -8192 to 8191.
    case MidiKind::PitchBend: Number(text, Fourteen(data[0], data[1]) - 8192); break;
    case MidiKind::SongPosition: {
        // Read as bar.beat.sixteenth, each from 1, with four beats of four sixteenths to the bar:
        // 18 sixteenths is 2.1.3.
        const int sixteenths = Fourteen(data[0], data[1]);
        char position[48];
        std::snprintf(position, sizeof position, " %d sixteenths %d.%d.%d", sixteenths, sixteenths / 16 + 1,
                      sixteenths % 16 / 4 + 1, sixteenths % 4 + 1);
        text += position;
        break;
    }
    case MidiKind::TimeCode: TimeCode(data[0], text); break;
    default: break;
    }
}

// Names the controller in `text`, then follows the parameter protocol: 98 to 101 select a
// parameter, 6, 38, 96 and 97 change its value. The selection is kept per channel, since the data
// controllers don't say which parameter they mean.
void MessageNames::Control(uint8_t channel, uint8_t number, uint8_t value, std::string& text, std::string& second)
{
    const Controller& controller = ControllerOf(number);
    text += ' ';
    text += controller.name;
    text += " (" + std::to_string(number) + ')';
    Number(text, value);
    switch (controller.value) {
    case ControllerValue::Plain: break;
    case ControllerValue::Switch: text += value < 64 ? " off" : " on"; break;
    case ControllerValue::OnOff:
        // A value between 1 and 126 is neither on nor off here, so just its number is shown.
        if (value == 0 || value == 127)
            text += value ? " on" : " off";
        break;
    }
    ChannelParameter& c = channels_[channel];
    // 127/127 deselects. It is tested at the LSB only, so the usual pair, MSB then LSB, gives one
    // note rather than two.
    auto null = [&](const char* kind, uint8_t msb, uint8_t lsb) {
        if (msb == 127 && lsb == 127)
            second += std::string(kind) + ' ' + std::to_string(channel + 1) + " null: no parameter selected";
    };
    switch (number) {
    case 99:
    case 98:
        (number == 99 ? c.nrpnMsb : c.nrpnLsb) = value;
        // The latest selection decides whether data entry goes to an NRPN or an RPN. Both pairs of
        // numbers are kept, so one half sent alone joins the other half of its own kind.
        c.nrpn = true;
        // The value held for the parameter selected before doesn't apply to the new one. Counting
        // starts at 0 until a data entry gives a value.
        c.value = 0;
        if (number == 98)
            null("nrpn", c.nrpnMsb, c.nrpnLsb);
        break;
    case 101:
    case 100:
        (number == 101 ? c.rpnMsb : c.rpnLsb) = value;
        c.nrpn = false;
        c.value = 0;
        if (number == 100)
            null("rpn", c.rpnMsb, c.rpnLsb);
        break;
    case 6:
        // The MSB clears the LSB: after 2 the value is 256, whatever it was.
        c.value = uint16_t(value << 7);
        Parameter(channel, number, second);
        break;
    case 38:
        // Replaces the low seven bits and keeps the MSB: 256 followed by an LSB of 50 gives 306,
        // or 2 semitones 50 cents for pitch-bend sensitivity.
        c.value = uint16_t((c.value & ~0x7F) | value);
        Parameter(channel, number, second);
        break;
    case 96:
        // Steps the 14-bit value by one, whatever the controller's own value byte says, and stops
        // at the top rather than spilling into a 15th bit.
        c.value = uint16_t(std::min(c.value + 1, 16383));
        Parameter(channel, number, second);
        break;
    case 97:
        // Stops at 0, where the unsigned value would otherwise wrap to a large number.
        c.value = uint16_t(std::max(c.value - 1, 0));
        Parameter(channel, number, second);
        break;
    default: break;
    }
}

// Describes the channel's selected parameter after Control has updated its value, so the order
// there matters. With RPN 0/0 on channel 1 and a data entry of 2 it appends "rpn 1 0 (0/0)
// pitch-bend sensitivity: 2 semitones 0 cents, value 256".
void MessageNames::Parameter(uint8_t channel, uint8_t number, std::string& second)
{
    const ChannelParameter& c = channels_[channel];
    const uint8_t msb = c.nrpn ? c.nrpnMsb : c.rpnMsb;
    const uint8_t lsb = c.nrpn ? c.nrpnLsb : c.rpnLsb;
    if (msb == 127 && lsb == 127)
        return; // no parameter selected: the data entry does nothing
    const int parameter = Fourteen(lsb, msb);
    second += c.nrpn ? "nrpn" : "rpn";
    Number(second, channel + 1);
    Number(second, parameter);
    second += " (" + std::to_string(msb) + '/' + std::to_string(lsb) + ')';
    const RegisteredParameter* known = nullptr;
    // The table holds registered numbers only. An NRPN with the same number is something else and
    // goes unnamed.
    if (!c.nrpn) {
        const auto* found = std::find_if(std::begin(kRegisteredParameters), std::end(kRegisteredParameters),
                                         [parameter](const RegisteredParameter& p) { return p.number == parameter; });
        if (found != std::end(kRegisteredParameters))
            known = found;
    }
    // Splits the value back into the two halves, so that increments and decrements show up in
    // units such as cents too.
    const uint8_t valueMsb = uint8_t(c.value >> 7), valueLsb = uint8_t(c.value & 0x7F);
    if (known) {
        second += ' ';
        second += known->name;
        second += ':';
        char text[64];
        switch (known->value) {
        // Takes back the colon just added, since no reading follows the name.
        case ParameterValue::Plain: second.pop_back(); break;
        case ParameterValue::SemitonesCents:
            std::snprintf(text, sizeof text, " %u semitones %u cents", unsigned(valueMsb), unsigned(valueLsb));
            second += text;
            break;
        case ParameterValue::SemitonesFraction:
            std::snprintf(text, sizeof text, " %u semitones", unsigned(valueMsb));
            second += text;
            // The LSB counts 128ths of a semitone, so 64 gives 50.00 cents.
            AppendCents(second, valueLsb * 100.0 / 128, false);
            break;
        case ParameterValue::FineCents: AppendCents(second, (c.value - 8192) * 100.0 / 8192, true); break;
        case ParameterValue::CoarseSemitones:
            std::snprintf(text, sizeof text, " %+d semitones", int(valueMsb) - 64);
            second += text;
            break;
        case ParameterValue::Msb: Number(second, valueMsb); break;
        case ParameterValue::MpeZone:
            // `channel` counts from 0 here, so the zones are managed from the channels shown as 1
            // and 16. An MSB of 0 turns the zone off.
            second += channel == 0 ? " lower zone" : channel == 15 ? " upper zone" : " no zone on this channel";
            if (valueMsb == 0)
                second += " off";
            else
                second += ", " + std::to_string(valueMsb) + " member channels";
            break;
        }
    }
    // The 14-bit value ends the line for known and unknown parameters alike. For an unknown one it
    // is all there is to show.
    second += ", value " + std::to_string(c.value);
    if (number == 96)
        second += " (increment)";
    else if (number == 97)
        second += " (decrement)";
}

// Shows one quarter frame, and the whole time once eight consecutive pieces have come. The high
// bits of `data` are the piece number and the low four its value; `data` has to be below 80h, or
// the number would run past the tables of eight.
void MessageNames::TimeCode(uint8_t data, std::string& text)
{
    const int piece = data >> 4;
    Number(text, piece);
    text += ' ';
    text += kQuarterFrames[std::size_t(piece)];
    Number(text, data & 0x0F);
    // Eight pieces in a row, one way (0 to 7 forward, 7 to 0 backward),
    // make the time.
    const int step = lastPiece_ < 0                    ? 0
                     : ((piece - lastPiece_) & 7) == 1 ? 1
                     : ((lastPiece_ - piece) & 7) == 1 ? -1
                                                       : 0;
    // The differences are taken modulo 8, so 7 to 0 still counts as a forward step and a running
    // stream isn't broken at the wrap. A change of direction starts again at 2, since the piece
    // before and this one already make a pair; a repeat or a jump starts at 1.
    if (step != 0 && step == direction_)
        ++run_;
    else
        run_ = step != 0 ? 2 : 1;
    direction_ = step;
    lastPiece_ = piece;
    // Stored even when the run is broken, as this piece may be the first of the next run.
    pieces_[std::size_t(piece)] = data & 0x0F;
    // The time is complete only at the last piece in the direction of travel. From a fresh start,
    // pieces 0 to 7 bring the run to 8 at piece 7; the next time appears at 16, so it is shown
    // once per cycle and not at each piece after the eighth.
    if (run_ >= 8 && ((direction_ > 0 && piece == 7) || (direction_ < 0 && piece == 0))) {
        const auto p = [this](int i) { return pieces_[std::size_t(i)]; };
        // Each field is its high piece shifted over its low one. Piece 7 carries the rate above
        // the top hour bit, which lands in bits 5 and 6 as AppendTime expects: pieces 7 and 6 of 3
        // and 1 give 31h, hour 17 at 25 fps.
        AppendTime(text, uint8_t((p(7) & 0x07) << 4 | p(6)), uint8_t((p(5) & 3) << 4 | p(4)),
                   uint8_t((p(3) & 3) << 4 | p(2)), uint8_t((p(1) & 1) << 4 | p(0)));
    }
}

} // namespace orvix
