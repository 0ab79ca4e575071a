#pragma once
// PC text attributes (foreground bits 0-3, background bits 4-6, blink bit
// 7) as terminal colours. The PC numbers its colours blue-green-red from
// bit 0; ANSI numbers them red-green-blue, so PC 1 (blue) is ANSI 4 and PC 4
// (red) is ANSI 1.
//
//   Palette256  the PC's own colours, the nearest of xterm's colour cube and
//               grey ramp, whatever palette the user's theme gives ANSI 0-15
//   Direct      the PC's colours as 24-bit RGB
//   Sixteen     ANSI 0-15, the bright foregrounds as 8-15
//   Eight       ANSI 0-7, a bright foreground as bold
//   None        no colours: bright as bold, a coloured background as reverse

#include <cstdint>

namespace orvix {

enum class ColourDepth : uint8_t { None, Eight, Sixteen, Palette256, Direct };

// What the terminal can show, from its colour count and its RGB flag.
ColourDepth DepthFor(int colours, bool rgb);

struct CellStyle {
    int fg = -1; // terminal colour number; -1 with ColourDepth::None
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const CellStyle&) const = default;
};

CellStyle StyleFor(uint8_t attribute, ColourDepth depth);

// The ANSI number of a PC colour (0-15).
constexpr int AnsiFromPc(unsigned pc)
{
    return int(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8));
}

// The PC's colours as 0xRRGGBB.
uint32_t PcRgb(unsigned pc);

} // namespace orvix
