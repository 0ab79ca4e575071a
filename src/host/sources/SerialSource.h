#pragma once
// --in serial:DEVICE[@BAUD]: a serial line (a MIDI interface on a UART, an
// Arduino's USB serial port), read live at BAUD, 31250 by default.

#include <memory>
#include <string>

#include "host/sources/Source.h"

namespace orvix {

constexpr unsigned kMidiBaud = 31250;

// Splits DEVICE[@BAUD]; false with the reason when BAUD is not a rate.
bool ParseSerialTarget(const std::string& target, std::string& device, unsigned& baud, std::string& error);

// The line `device` at `baud`; null with the reason in `error` when it
// cannot be opened, is no serial line, or cannot run at the rate.
std::unique_ptr<Source> MakeSerialSource(const std::string& device, unsigned baud, const SourceOptions& options,
                                         std::string& error);

} // namespace orvix
