/*
 * Turns one framed MIDI message into one trace line, as column-aligned text or as a JSON object.
 * AppendTraceLine is the way in for a whole line: it appends the time, the bytes and the decoded
 * form piece by piece to the caller's string, so many lines can gather in one batch. Nothing is
 * kept between calls. IsStray is asked before a status lookup, because only a byte of 80h or more
 * can be looked up as a status.
 */
#include "host/trace/TraceLine.h"

#include <array>
#include <cstdio>

#include "host/midi/MidiFramer.h"

namespace orvix {

namespace {

// By MidiKind, in its order.
constexpr std::array<const char*, 21> kKindNames{
    "note-off",   "note-on",   "poly-pressure", "control",  "program",     "channel-pressure",
    "pitch-bend", "sysex",     "mtc",           "song-pos", "song-select", "tune-request",
    "stray",      "clock",     "start",         "continue", "stop",        "sensing",
    "reset",      "undefined", "stray",
};
// The table is indexed by the enumerator's value. This catches a kind added without a name, but
// not two names in the wrong order.
static_assert(kKindNames.size() == std::size_t(MidiKind::None) + 1);

constexpr char kHex[] = "0123456789ABCDEF";

// The empty test has to come first, since an empty span has no byte 0 to read.
bool IsStray(const TraceMessage& message)
{
    return message.bytes.empty() || message.bytes[0] < 0x80;
}

void AppendHex(std::string& out, uint8_t byte)
{
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// The bytes, blank-separated; the status byte in parentheses when asked.
void AppendBytes(std::string& out, const TraceMessage& message, bool markRunning)
{
    for (std::size_t i = 0; i < message.bytes.size(); ++i) {
        if (i)
            out += ' ';
        const bool mark = markRunning && i == 0 && message.running;
        if (mark)
            out += '(';
        AppendHex(out, message.bytes[i]);
        if (mark)
            out += ')';
    }
}

void AppendSeconds(std::string& out, uint64_t micros, bool sixDecimals)
{
    // The longest result, 14 digits of seconds with six decimals, takes 22 bytes with its
    // terminator. Three decimals are cut, not rounded: 12,345,678 gives 12.345.
    char text[32];
    if (sixDecimals)
        std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(micros / 1'000'000),
                      static_cast<unsigned long long>(micros % 1'000'000));
    else
        std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(micros / 1'000'000),
                      static_cast<unsigned long long>(micros % 1'000'000 / 1000));
    out += text;
}

} // namespace

const char* TraceKindName(const TraceMessage& message)
{
    if (IsStray(message))
        return "stray";
    return kKindNames[std::size_t(MidiStatusInfo(message.bytes[0]).kind)];
}

std::string TraceDecoded(const TraceMessage& message)
{
    std::string text = TraceKindName(message);
    if (IsStray(message))
        return text;
    const uint8_t status = message.bytes[0];
    const std::span<const uint8_t> data = message.bytes.subspan(1);
    auto number = [&text](long value) { text += ' ' + std::to_string(value); };
    // A sysex has no fixed data length, so it returns before the length check below and relies on
    // the cut flag alone.
    if (status == 0xF0) {
        number(long(message.bytes.size()));
        return message.cut ? text + " cut short" : text;
    }
    // The channel goes in before the cut check, so a note-on cut short still reads "note-on 1 cut
    // short".
    if (status < 0xF0)
        number((status & 0x0F) + 1);
    // The size check also guards the reads of data[0] and data[1] below.
    if (message.cut || data.size() < MidiStatusInfo(status).dataBytes)
        return text + " cut short";
    switch (MidiStatusInfo(status).kind) {
    // The low seven bits come first: 00 40 gives 64 << 7 = 8192, less 8192 is 0, the centre.
    case MidiKind::PitchBend: number(long(data[0] | data[1] << 7) - 8192); break;
    case MidiKind::SongPosition: number(long(data[0] | data[1] << 7)); break;
    case MidiKind::TimeCode:
        number(data[0] >> 4);
        number(data[0] & 0x0F);
        break;
    default:
        for (const uint8_t value : data)
            number(value);
        break;
    }
    return text;
}

void AppendTraceLine(std::string& out, TraceFormat format, const TraceMessage& message)
{
    // The widest bytes but a sysex's: "(90) 3C 64".
    constexpr std::size_t kBytesColumn = 10;
    if (format == TraceFormat::Text) {
        AppendSeconds(out, message.micros, false);
        out += ' ';
        const std::size_t start = out.size();
        AppendBytes(out, message, true);
        const std::size_t width = out.size() - start;
        // "90 3C 64" is 8 wide and gets 4 blanks; wider bytes get 2. The comparison keeps the
        // unsigned subtraction from wrapping.
        out.append(width < kBytesColumn ? kBytesColumn - width + 2 : 2, ' ');
        out += TraceDecoded(message);
        out += '\n';
        return;
    }
    // No value needs JSON escaping: they are hex digits, numbers, blanks and the fixed words
    // above.
    out += "{\"t\": ";
    AppendSeconds(out, message.micros, true);
    out += ", \"bytes\": \"";
    AppendBytes(out, message, false);
    out += "\", \"running\": ";
    out += message.running ? "true" : "false";
    out += ", \"cut\": ";
    out += message.cut ? "true" : "false";
    out += ", \"kind\": \"";
    out += TraceKindName(message);
    out += '"';
    if (!IsStray(message) && message.bytes[0] < 0xF0)
        out += ", \"channel\": " + std::to_string((message.bytes[0] & 0x0F) + 1);
    out += ", \"text\": \"" + TraceDecoded(message) + "\"}\n";
}

} // namespace orvix
