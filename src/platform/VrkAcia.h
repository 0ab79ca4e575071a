#pragma once
// The VRK card's 6850 ACIA: its ports, register bits and IRQ line, shared by
// the program's driver and the modelled card.
//
//   3E8h  write control register, read status register
//   3E9h  read receive data register, write transmit data register

#include <cstdint>

namespace orvix::acia {

constexpr uint16_t kControlPort = 0x3E8; // also the status register
constexpr uint16_t kDataPort = 0x3E9;
constexpr uint8_t kVrkIrq = 5;

// Status register.
constexpr uint8_t kRxFull = 0x01;
constexpr uint8_t kTxEmpty = 0x02;
constexpr uint8_t kIrqFlag = 0x80;

// Control register.
constexpr uint8_t kMasterReset = 0x03; // counter divide bits both set
constexpr uint8_t kTxControlMask = 0x60;
constexpr uint8_t kTxInterrupt = 0x20;
constexpr uint8_t kRxInterrupt = 0x80;

} // namespace orvix::acia
