#pragma once
// A machine without a MIDI card for the screen tests, and helpers that read
// its video memory back as text and attributes.

#include <cstdint>
#include <string>

#include "pc/Machine.h"

namespace orvix::test {

inline MachineConfig ScreenConfig(DisplayKind kind = DisplayKind::Vga)
{
    MachineConfig config;
    config.card = CardKind::None;
    config.display = DisplayProfile::For(kind);
    return config;
}

// Characters of one screen row (1-based), columns first..first+count-1.
inline std::string Chars(Machine& machine, unsigned row, unsigned first, unsigned count,
                         uint16_t segment = 0xB800)
{
    const unsigned cols = machine.memory().Bios(0x4A);
    std::string out;
    for (unsigned c = first; c < first + count; ++c)
        out += char(machine.ReadMemory(segment, uint16_t(((row - 1) * cols + c - 1) * 2)));
    return out;
}

inline uint8_t Attr(Machine& machine, unsigned row, unsigned column, uint16_t segment = 0xB800)
{
    const unsigned cols = machine.memory().Bios(0x4A);
    return machine.ReadMemory(segment, uint16_t(((row - 1) * cols + column - 1) * 2 + 1));
}

} // namespace orvix::test
