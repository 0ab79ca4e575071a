#pragma once
// --in raw:PATH: bytes read from a file, a FIFO, a device or standard input
// ("-"), replayed as a recording.

#include <memory>
#include <string>

#include "host/sources/Source.h"

namespace orvix {

// Null with the reason in `error` when PATH cannot be read.
std::unique_ptr<Source> MakeFileSource(const std::string& path, const SourceOptions& options, std::string& error);

} // namespace orvix
