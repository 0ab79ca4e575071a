#pragma once
// What the modelled PC is made of: processor class, display adapter, the
// MIDI interface card and its jumpers, and the faults a card can be given.

#include <cstdint>

#include "pc/DisplayProfile.h"
#include "platform/Mpu401Protocol.h"

namespace orvix {

enum class CpuClass : uint8_t { I8086 = 0, I186 = 1, I286 = 2, I386 = 3 };

// An XT has the master interrupt controller alone; an AT has the slave too.
constexpr bool HasSlavePic(CpuClass cpu) { return cpu >= CpuClass::I286; }

enum class CardKind { Mpu401, Vrk, None };

// Ways the modelled MPU-401 can misbehave (for tests and demonstrations).
enum class MpuFault {
    None,
    NeverReady,       // status bit 40h never clears
    IgnoreFirstReset, // left in UART mode: the first reset draws no acknowledgement
    NoResetAck,       // never acknowledges a reset
    WrongAck,         // answers a reset with 90h
    LateAck,          // answers a reset with F8h F8h FEh
    BadVersion,       // version 00h
    NoVersion,        // no answer at all to the version request
    NotReadyForUart,  // busy after the version request, so the UART command cannot be sent
};

struct MachineConfig {
    CpuClass cpu = CpuClass::I386;
    DisplayProfile display = DisplayProfile::For(DisplayKind::Vga);
    CardKind card = CardKind::Mpu401;
    uint16_t mpuPort = mpu::kDefaultPort;
    uint8_t mpuIrq = mpu::kDefaultIrq;
    MpuFault mpuFault = MpuFault::None;
};

} // namespace orvix
