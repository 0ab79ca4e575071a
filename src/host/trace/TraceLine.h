#pragma once
// One line of the message trace: a MIDI message as a receiver frames it,
// with its time, its bytes in hex and its text (MessageNames).
//   text  12.345 90 3C 64    note-on 1 C4 (60) 100
//         12.346 (90) 3E 64  note-on 1 D4 (62) 100        (under running status)
//         12.400 F0 43 10 F7  sysex 4 Yamaha
//         12.500 B0 06 02    control 1 data entry (6) 2
//         12.500             rpn 1 0 (0/0) pitch-bend sensitivity: ...   (a line it completes)
//   json  {"t": 12.345000, "wall": "2027-01-03T10:15:42.345+01:00", "bytes": "90 3C 64",
//          "running": false, "cut": false, "kind": "note-on", "channel": 1,
//          "text": "note-on 1 C4 (60) 100"}
// The time in text is the seconds since the start with three decimals (or
// since the line before, "+0.012", or the local wall-clock time,
// "10:15:42.345", as TraceClock says); JSON has both, "t" with six
// decimals. The bytes begin with the status byte, in parentheses in text
// when the message came under running status (then it was not on the
// wire). A line a message completes has no bytes ("bytes": ""), the kind
// "rpn" or "nrpn". A message of a known input (of several) says which:
// "[2]" in text before the bytes, "in": 2 in JSON.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "host/trace/MessageNames.h"

namespace orvix {

enum class TraceFormat : uint8_t { Text, Json };
// What the time of a text line counts from.
enum class TraceClock : uint8_t { Start, Delta, Wall };

struct TraceStyle {
    TraceStyle(TraceFormat f = TraceFormat::Text) : format(f) {} // NOLINT: a format alone is a style
    TraceStyle(TraceFormat f, TraceClock c, MiddleC m) : format(f), clock(c), middleC(m) {}
    TraceFormat format = TraceFormat::Text;
    TraceClock clock = TraceClock::Start;
    MiddleC middleC = MiddleC::C4;
};

struct TraceMessage {
    // Its status byte first (the one in force under running status); a
    // byte of no message alone.
    std::span<const uint8_t> bytes;
    bool running = false; // the status byte came under running status
    bool cut = false;     // the message is not whole
    uint64_t micros = 0;  // when it was whole (or cut)
    unsigned input = 0;   // which --in it came from, 1 on; 0: not known
    bool sent = false;    // orvix sent it (--send): "(sent)" in text, "sent": true in JSON
};

// "note-on", "sysex", "stray", ...: the kind a line names.
const char* TraceKindName(const TraceMessage& message);

// The lines of one trace, in order: the names keep what they need between
// messages (the parameters selected, the time code's quarter frames).
class TraceLines {
public:
    // `wallZero`: the wall-clock time of the trace's zero.
    explicit TraceLines(const TraceStyle& style,
                        std::chrono::system_clock::time_point wallZero = std::chrono::system_clock::now());

    // Appends the message's line, with its line end, and the line it
    // completes, if any.
    void Append(std::string& out, const TraceMessage& message);

private:
    // `channel`: 1-16, 0 for none.
    void AppendLine(std::string& out, const TraceMessage& message, const std::string& text, const char* kind,
                    unsigned channel);
    void AppendTime(std::string& out, uint64_t micros);
    void AppendWall(std::string& out, uint64_t micros, bool iso);

    TraceStyle style_;
    std::chrono::system_clock::time_point wallZero_;
    MessageNames names_;
    MessageNames sentNames_; // what orvix sent selects nothing of the device's
    uint64_t previous_ = 0; // the time of the line before, for Delta
    int64_t wallSecond_ = -1; // the second wallDate_ and wallZone_ are of
    std::string wallDate_, wallZone_;
    std::string text_, second_;
};

// Appends the line of a message on its own, with names that know nothing
// of the messages before it.
void AppendTraceLine(std::string& out, TraceFormat format, const TraceMessage& message);

} // namespace orvix
