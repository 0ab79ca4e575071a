#pragma once
// The PC's 8259 interrupt controllers: their ports, the end-of-interrupt
// commands and the cascade, shared by the program's driver and the
// modelled controllers.

#include <cstdint>

namespace orvix::pic {

constexpr uint16_t kMasterCommand = 0x20;
constexpr uint16_t kMasterMask = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0; // AT-class machines only
constexpr uint16_t kSlaveMask = 0xA1;

constexpr uint8_t kEndOfInterrupt = 0x20;  // non-specific
constexpr uint8_t kSpecificEoi = 0x60;     // plus the input number

// On an AT the slave's output enters master input 2.
constexpr int kCascadeInput = 2;
constexpr uint8_t kCascadeBit = 1 << kCascadeInput;

constexpr uint8_t kMasterVectorBase = 0x08;
constexpr uint8_t kSlaveVectorBase = 0x70;

} // namespace orvix::pic
