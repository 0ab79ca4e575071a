#pragma once
// The memory of the modelled PC, as far as the program reaches it:
//
//   0040:0000-00FF  BIOS data area (256 bytes)
//   B000:0000-7FFF  monochrome video memory (32 KB)
//   B800:0000-7FFF  colour video memory (32 KB)
//   F000:FFF0-FFFF  the top of the ROM BIOS, with the machine-id byte at FFFE
//
// Everything else reads FFh and ignores writes; no address ever reaches
// host memory outside these arrays.

#include <array>
#include <cstdint>
#include <span>

namespace orvix {

class Memory {
public:
    static constexpr uint32_t kBiosDataBase = 0x00400;
    static constexpr uint32_t kVideoBase = 0xB0000;
    static constexpr uint32_t kVideoSize = 0x10000; // B000:0000 to B800:7FFF
    static constexpr uint32_t kRomTopBase = 0xFFFF0;

    static uint32_t Linear(uint16_t segment, uint16_t offset)
    {
        return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
    }

    uint8_t Read(uint32_t linear) const
    {
        if (linear - kVideoBase < video_.size())
            return video_[linear - kVideoBase];
        if (linear - kBiosDataBase < biosData_.size())
            return biosData_[linear - kBiosDataBase];
        if (linear - kRomTopBase < romTop_.size())
            return romTop_[linear - kRomTopBase];
        return 0xFF;
    }
    void Write(uint32_t linear, uint8_t value)
    {
        if (linear - kVideoBase < video_.size())
            video_[linear - kVideoBase] = value;
        else if (linear - kBiosDataBase < biosData_.size())
            biosData_[linear - kBiosDataBase] = value;
        // ROM and unmodelled memory ignore writes.
    }
    uint8_t Read(uint16_t segment, uint16_t offset) const { return Read(Linear(segment, offset)); }
    void Write(uint16_t segment, uint16_t offset, uint8_t value) { Write(Linear(segment, offset), value); }
    uint16_t ReadWord(uint16_t segment, uint16_t offset) const;

    // BIOS data area bytes by offset from 0040:0000.
    uint8_t Bios(uint16_t offset) const { return biosData_[offset & 0xFF]; }
    void SetBios(uint16_t offset, uint8_t value) { biosData_[offset & 0xFF] = value; }
    uint16_t BiosWord(uint16_t offset) const
    {
        return uint16_t(Bios(offset) | (Bios(uint16_t(offset + 1)) << 8));
    }
    void SetBiosWord(uint16_t offset, uint16_t value)
    {
        SetBios(offset, uint8_t(value));
        SetBios(uint16_t(offset + 1), uint8_t(value >> 8));
    }

    // Video memory from B000:0000, 64 KB; segment B800h starts at 8000h.
    std::span<uint8_t> Video() { return video_; }
    std::span<const uint8_t> Video() const { return video_; }
    // The 32 KB of one video segment (B000h or B800h).
    std::span<uint8_t> VideoSegment(uint16_t segment)
    {
        return std::span<uint8_t>(video_).subspan(segment == 0xB000 ? 0 : 0x8000, 0x8000);
    }

    void SetRomByte(uint16_t offset, uint8_t value);

private:
    std::array<uint8_t, 256> biosData_{};
    std::array<uint8_t, kVideoSize> video_{};
    std::array<uint8_t, 16> romTop_{};
};

} // namespace orvix
