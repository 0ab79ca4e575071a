#pragma once
// --in hex:BYTES: a few bytes given on the command line, replayed as a
// recording.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/sources/Source.h"

namespace orvix {

// Parses the hex digits of a hex: source (blanks and commas allowed
// between digits).
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);

std::unique_ptr<Source> MakeHexSource(std::vector<uint8_t> bytes, const SourceOptions& options);

} // namespace orvix
