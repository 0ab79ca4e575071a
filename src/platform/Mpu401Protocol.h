#pragma once
// The MPU-401's port protocol as a receive-only program uses it, shared by
// the program's driver and the modelled card.
//
//   base+0  data: read the next byte for the computer
//   base+1  read status, write a command

#include <cstdint>

namespace orvix::mpu {

// The card as it leaves the factory.
constexpr uint16_t kDefaultPort = 0x330;
constexpr uint8_t kDefaultIrq = 2;

// The status and command port, above the data port at the base.
constexpr uint16_t kStatusOffset = 1;
constexpr uint16_t StatusPort(uint16_t base) { return uint16_t(base + kStatusOffset); }

// Status bits (read at base+1).
constexpr uint8_t kStatusBusy = 0x40;   // cannot take a command now
constexpr uint8_t kStatusNoData = 0x80; // no byte waiting

// Commands (written at base+1) and the acknowledgement.
constexpr uint8_t kCmdReset = 0xFF;
constexpr uint8_t kCmdVersion = 0xAC;
constexpr uint8_t kCmdUart = 0x3F;
constexpr uint8_t kAck = 0xFE;

} // namespace orvix::mpu
