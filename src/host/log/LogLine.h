#pragma once
// One line of the pane log: the seconds since the run started, or on the
// source's own time where it has one (three decimals), the pane, and the row's text through code page 437 as UTF-8
// with trailing blanks trimmed.
//   text  12.345 note C1 Note On $3C V $64
//   json  {"t": 12.345, "pane": "note", "text": "C1 Note On $3C V $64"}
// An empty row is a line with empty text ("12.345 note" in text).

#include <cstdint>
#include <span>
#include <string>

#include "host/log/PaneOf.h"

namespace orvix {

enum class LogFormat : uint8_t { Text, Json };

// Appends the line, with its line end, to out. `chars` holds the row's
// cell codes, left to right.
void AppendLogLine(std::string& out, LogFormat format, uint64_t millis, Pane pane, std::span<const uint8_t> chars);

// The most bytes the line of `chars` cell codes takes: three a code (an
// escape and an ASCII one, or up to three UTF-8 bytes), and 64 for the
// frame, the seconds and the pane.
constexpr std::size_t LongestLogLine(std::size_t chars) { return 64 + 3 * chars; }
// The same line written at `at`, which has room for LongestLogLine of the
// codes; returns its end.
char* PutLogLine(char* at, LogFormat format, uint64_t millis, Pane pane, std::span<const uint8_t> chars);

} // namespace orvix
