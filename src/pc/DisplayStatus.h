#pragma once
// The status register of a display adapter: 3DAh on a colour adapter, 3BAh
// on a monochrome one (read only; writes are ignored).
//
//   colour    bit 0  display off: horizontal or vertical blanking
//             bit 3  vertical blanking interval
//   MDA       bit 0  horizontal retrace, bit 3 video signal, bits 4-7 read 1
//   Hercules  as MDA, but bits 4-6 are the card's id and bit 7 is clear
//             during vertical retrace (set otherwise)
//
// The raster has no clock of its own: it moves one step with every read.
// A line is kReadsPerLine reads, the last of them in horizontal blanking, so
// waiting for the next blanking interval costs one line period; after the
// visible lines come blank lines, long enough for any burst of stores made
// without reading the port. Left out: light pen bits, EGA/VGA feature
// control writes.

#include <cstdint>

#include "pc/IoBus.h"

namespace orvix {

class DisplayStatus final : public IoDevice {
public:
    enum class Kind { Colour, Monochrome, Hercules };

    explicit DisplayStatus(Kind kind, uint8_t herculesId = 1);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t, uint8_t) override {}

    static constexpr unsigned kReadsPerLine = 4;
    unsigned lines() const { return lines_; }
    unsigned visibleLines() const { return visibleLines_; }
    // For tests: put the raster at a step of a line (the next read sees it),
    // and the number of reads so far.
    void SetRaster(unsigned line, unsigned step = 0) { tick_ = (line % lines_) * kReadsPerLine + step % kReadsPerLine; }
    uint64_t reads() const { return reads_; }

private:
    Kind kind_;
    uint8_t herculesId_;
    unsigned lines_, visibleLines_;
    unsigned tick_ = 0;
    uint64_t reads_ = 0;
};

} // namespace orvix
