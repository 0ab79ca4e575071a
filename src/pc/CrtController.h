#pragma once
// The CRT controller of a display adapter (a 6845 on MDA, CGA and PCjr, its
// successor on EGA, VGA and MCGA) as seen through its two ports:
//
//   base + 0  index register (write; 5 bits)
//   base + 1  data register of the selected index
//
// base is 3B4h for a monochrome adapter, 3D4h for a colour one. Registers
// that matter to software: 0Ah/0Bh cursor start and end line, 0Ch/0Dh start
// address, 0Eh/0Fh cursor location, 10h/11h light pen. On a 6845 and an EGA
// only 0Ch-11h read back (others read 00h) and the index port reads FFh; a
// VGA reads everything back. Timing registers are stored but do nothing:
// the raster is modelled by the status port alone.

#include <array>
#include <cstdint>

#include "pc/IoBus.h"

namespace orvix {

class CrtController final : public IoDevice {
public:
    CrtController(uint16_t basePort, bool allReadable) : basePort_(basePort), allReadable_(allReadable) {}

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    uint16_t basePort() const { return basePort_; }
    // The BIOS side: registers set and read directly.
    uint8_t reg(uint8_t index) const { return regs_[index & 0x1F]; }
    void SetReg(uint8_t index, uint8_t value) { regs_[index & 0x1F] = value; }

    static constexpr uint8_t kCursorStart = 0x0A, kCursorEnd = 0x0B;
    static constexpr uint8_t kCursorHigh = 0x0E, kCursorLow = 0x0F;

private:
    uint16_t basePort_;
    bool allReadable_;
    uint8_t index_ = 0;
    std::array<uint8_t, 32> regs_{};
};

} // namespace orvix
