#include "pc/Memory.h"

namespace orvix {

uint8_t Memory::Read(uint32_t linear) const
{
    if (linear - kBiosDataBase < biosData_.size())
        return biosData_[linear - kBiosDataBase];
    if (linear - kVideoBase < video_.size())
        return video_[linear - kVideoBase];
    if (linear - kRomTopBase < romTop_.size())
        return romTop_[linear - kRomTopBase];
    return 0xFF;
}

void Memory::Write(uint32_t linear, uint8_t value)
{
    if (linear - kBiosDataBase < biosData_.size())
        biosData_[linear - kBiosDataBase] = value;
    else if (linear - kVideoBase < video_.size())
        video_[linear - kVideoBase] = value;
    // ROM and unmodelled memory ignore writes.
}

uint16_t Memory::ReadWord(uint16_t segment, uint16_t offset) const
{
    return uint16_t(Read(segment, offset) | (Read(segment, uint16_t(offset + 1)) << 8));
}

uint16_t Memory::BiosWord(uint16_t offset) const
{
    return uint16_t(Bios(offset) | (Bios(uint16_t(offset + 1)) << 8));
}

void Memory::SetBiosWord(uint16_t offset, uint16_t value)
{
    SetBios(offset, uint8_t(value));
    SetBios(uint16_t(offset + 1), uint8_t(value >> 8));
}

std::span<uint8_t> Memory::VideoSegment(uint16_t segment)
{
    return std::span<uint8_t>(video_).subspan(segment == 0xB000 ? 0 : 0x8000, 0x8000);
}

void Memory::SetRomByte(uint16_t offset, uint8_t value)
{
    if (offset >= 0xFFF0)
        romTop_[offset - 0xFFF0] = value;
}

} // namespace orvix
