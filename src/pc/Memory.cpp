/*
 * Builds little-endian words from two byte reads, offset FFFFh wrapping to 0000h, and sets bytes
 * of the modelled ROM.
 */
#include "pc/Memory.h"

namespace orvix {

uint16_t Memory::ReadWord(uint16_t segment, uint16_t offset) const
{
    return uint16_t(Read(segment, offset) | (Read(segment, uint16_t(offset + 1)) << 8));
}

void Memory::SetRomByte(uint16_t offset, uint8_t value)
{
    if (offset >= 0xFFF0)
        romTop_[offset - 0xFFF0] = value;
}

} // namespace orvix
