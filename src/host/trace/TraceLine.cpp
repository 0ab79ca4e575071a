/*
 * Renders framed MIDI messages as text or JSON lines, appended to the caller's string. For each
 * message, a MessageNames decoder fills one buffer with its description and, when a parameter is
 * completed, a second buffer that becomes a line of its own. The layout code then joins time,
 * input, bytes and description. The decoders, the previous time and the cached calendar second
 * carry over between messages, so a trace goes through one object in order.
 */
#include "host/trace/TraceLine.h"

#include <time.h>

#include <cstdio>
#include <string_view>

#include "util/Hex.h"

namespace orvix {

namespace {

// The empty test comes first, so bytes[0] is not read from an empty span.
bool IsStray(const TraceMessage& message)
{
    return message.bytes.empty() || message.bytes[0] < 0x80;
}

void AppendHex(std::string& out, uint8_t byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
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

// `digits` decimal digits of value, leading zeros kept.
void AppendDigits(std::string& out, uint64_t value, int digits)
{
    // Filled from the right, so 45 with three digits gives "045". `digits` must not exceed the 8
    // characters here; higher digits of value are dropped.
    char text[8];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[i] = char('0' + value % 10);
    out.append(text, std::size_t(digits));
}

// Fractions are cut, not rounded: 12345678 gives "12.345", or "12.345678" with six decimals.
void AppendSeconds(std::string& out, uint64_t micros, bool sixDecimals)
{
    out += std::to_string(micros / 1'000'000);
    out += '.';
    if (sixDecimals)
        AppendDigits(out, micros % 1'000'000, 6);
    else
        AppendDigits(out, micros % 1'000'000 / 1000, 3);
}

} // namespace

const char* TraceKindName(const TraceMessage& message)
{
    return MessageKindName(message.bytes);
}

TraceLines::TraceLines(const TraceStyle& style, std::chrono::system_clock::time_point wallZero)
    : style_(style), wallZero_(wallZero), names_(style.middleC), sentNames_(style.middleC)
{
    text_.reserve(256);
    second_.reserve(256);
}

void TraceLines::Append(std::string& out, const TraceMessage& message)
{
    text_.clear();
    // Must be empty before decoding: any text found here afterwards is written as a second line.
    second_.clear();
    (message.sent ? sentNames_ : names_).Decode(message.bytes, message.cut, text_, second_);
    // Statuses 80h to EFh hold the channel in the low four bits, from 0: 93h gives 4. Stray bytes
    // and system messages get 0.
    const unsigned channel = !IsStray(message) && message.bytes[0] < 0xF0 ? (message.bytes[0] & 0x0F) + 1u : 0u;
    AppendLine(out, message, text_, TraceKindName(message), channel);
    if (!second_.empty()) {
        // No bytes of its own; "rpn 1 ...": its kind is its first word.
        TraceMessage derived = message;
        derived.bytes = {};
        derived.running = false;
        derived.cut = false;
        const std::string kind = second_.substr(0, second_.find(' '));
        AppendLine(out, derived, second_, kind.c_str(), channel);
    }
    // Set only after both lines, so that a derived line shows the same delta as its message.
    previous_ = message.micros;
}

void TraceLines::AppendWall(std::string& out, uint64_t micros, bool iso)
{
    const auto at = wallZero_ + std::chrono::microseconds(micros);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const int64_t second = sinceEpoch / 1000;
    // The calendar once a second: a flood has many lines in one.
    if (second != wallSecond_) {
        // The initial -1 makes the first call for a present-day time fill the cache.
        wallSecond_ = second;
        const time_t seconds = time_t(second);
        tm local{};
        localtime_r(&seconds, &local);
        char text[48];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        wallDate_ = text;
        // +0100 as +01:00
        char zone[8];
        std::strftime(zone, sizeof zone, "%z", &local);
        wallZone_.assign(zone, 3);
        wallZone_ += ':';
        wallZone_ += zone + 3;
    }
    // The time of day stands after the date's "YYYY-MM-DDT".
    out.append(iso ? std::string_view(wallDate_) : std::string_view(wallDate_).substr(11));
    out += '.';
    // Milliseconds change within the cached second, so they are worked out for each line.
    AppendDigits(out, uint64_t(sinceEpoch % 1000), 3);
    if (iso)
        out += wallZone_;
}

void TraceLines::AppendTime(std::string& out, uint64_t micros)
{
    switch (style_.clock) {
    case TraceClock::Start: AppendSeconds(out, micros, false); break;
    case TraceClock::Delta:
        // The times are unsigned: one earlier than the line before shows +0.000 instead of
        // wrapping to a huge number. The first line counts from the trace's zero.
        out += '+';
        AppendSeconds(out, micros >= previous_ ? micros - previous_ : 0, false);
        break;
    case TraceClock::Wall: AppendWall(out, micros, false); break;
    }
}

void TraceLines::AppendLine(std::string& out, const TraceMessage& message, const std::string& text, const char* kind,
                            unsigned channel)
{
    // The widest bytes but a sysex's: "(90) 3C 64".
    constexpr std::size_t kBytesColumn = 10;
    if (style_.format == TraceFormat::Text) {
        AppendTime(out, message.micros);
        out += ' ';
        if (message.input != 0)
            out += '[' + std::to_string(message.input) + "] ";
        // Measured from here, so the time and input tag do not count towards the padding.
        const std::size_t start = out.size();
        AppendBytes(out, message, true);
        const std::size_t width = out.size() - start;
        // "90 3C 64" is 8 wide and gets 4 blanks, a derived line without bytes gets 12, and a long
        // sysex still gets 2.
        out.append(width < kBytesColumn ? kBytesColumn - width + 2 : 2, ' ');
        out += text;
        if (message.sent)
            out += "  (sent)";
        out += '\n';
        return;
    }
    out += "{\"t\": ";
    // JSON ignores style_.clock: "t" counts from the trace's zero.
    AppendSeconds(out, message.micros, true);
    out += ", \"wall\": \"";
    AppendWall(out, message.micros, true);
    out += '"';
    if (message.input != 0) {
        out += ", \"in\": ";
        out += std::to_string(message.input);
    }
    out += ", \"bytes\": \"";
    AppendBytes(out, message, false);
    out += "\", \"running\": ";
    out += message.running ? "true" : "false";
    out += ", \"cut\": ";
    out += message.cut ? "true" : "false";
    out += ", \"kind\": \"";
    out += kind;
    out += '"';
    if (channel != 0) {
        out += ", \"channel\": ";
        out += std::to_string(channel);
    }
    out += ", \"text\": \"";
    out += text;
    out += '"';
    if (message.sent)
        out += ", \"sent\": true";
    out += "}\n";
}

void AppendTraceLine(std::string& out, TraceFormat format, const TraceMessage& message)
{
    // A fresh object each time, so the wall-clock zero is the moment of this call.
    TraceLines(format).Append(out, message);
}

} // namespace orvix
