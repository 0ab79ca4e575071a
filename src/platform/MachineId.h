#pragma once
// The machine-id byte the PC's ROM BIOS keeps at F000:FFFE, and the values
// the machines here give it.

#include <cstdint>

namespace orvix::machineid {

constexpr uint16_t kSegment = 0xF000;
constexpr uint16_t kOffset = 0xFFFE;

constexpr uint8_t kAt = 0xFC;
constexpr uint8_t kPcjr = 0xFD;
constexpr uint8_t kXt = 0xFE;
constexpr uint8_t kPs2Model30 = 0xFA; // the MCGA's machine

} // namespace orvix::machineid
