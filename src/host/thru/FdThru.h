#pragma once
// --thru raw:DEVICE and --thru serial:DEVICE[@BAUD]: a character device, a
// pseudo-terminal or a FIFO (raw), or a serial line set up as the serial
// source sets it up (serial), written by the thru's own thread. A device
// that goes away (a write fails, a FIFO's reader leaves) is said and
// opened again by its name as soon as it is back.

#include <memory>
#include <string>

#include "host/thru/Thru.h"

namespace orvix {

// Null with the reason in `error`. A FIFO's open waits for its reader.
std::unique_ptr<Thru> OpenFdThru(const ThruTarget& target, std::string& error,
                                 std::size_t ringBytes = Thru::kRingBytes);

} // namespace orvix
