#pragma once
// One line of the message trace: a MIDI message as a receiver frames it,
// with its time, its bytes in hex and a short decoded form.
//   text  12.345 90 3C 64    note-on 1 60 100
//         12.346 (90) 3E 64  note-on 1 62 100         (under running status)
//         12.400 F0 43 10 F7  sysex 4
//   json  {"t": 12.345000, "bytes": "90 3C 64", "running": false, "cut": false,
//          "kind": "note-on", "channel": 1, "text": "note-on 1 60 100"}
// The seconds have three decimals in text, six in JSON. The bytes begin
// with the status byte, in parentheses in text when the message came under
// running status (then it was not on the wire). Data values are decimal,
// channels 1 to 16, pitch bend -8192 to 8191 (0 the centre), a sysex's
// length counts all its bytes, F0h and F7h too. A message cut short (by a
// status byte, or by the end of the stream) says "cut short" after its
// kind; a byte of no message is "stray".

#include <cstdint>
#include <span>
#include <string>

namespace orvix {

enum class TraceFormat : uint8_t { Text, Json };

struct TraceMessage {
    // Its status byte first (the one in force under running status); a
    // byte of no message alone.
    std::span<const uint8_t> bytes;
    bool running = false; // the status byte came under running status
    bool cut = false;     // the message is not whole
    uint64_t micros = 0;  // when it was whole (or cut)
};

// "note-on", "sysex", "stray", ...: the kind a line names.
const char* TraceKindName(const TraceMessage& message);

// "note-on 1 60 100": the short decoded form.
std::string TraceDecoded(const TraceMessage& message);

// Appends the message's line, with its line end.
void AppendTraceLine(std::string& out, TraceFormat format, const TraceMessage& message);

} // namespace orvix
