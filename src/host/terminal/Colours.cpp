#include "host/terminal/Colours.h"

#include <array>

namespace orvix {

namespace {

// The colours of a PC colour display, 0xRRGGBB.
constexpr std::array<uint32_t, 16> kPcRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The nearest xterm 256-colour entries: the 6x6x6 cube (16 + 36r + 6g + b,
// levels 0, 95, 135, 175, 215, 255) and the grey ramp (232-255, 8 + 10n).
// AAh lies nearest to cube level 175 and 55h to 95; the two greys fit the
// ramp better (A8h and 58h) than the cube.
constexpr std::array<int, 16> kPc256 = {
    16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231,
};

} // namespace

uint32_t PcRgb(unsigned pc) { return kPcRgb[pc & 15]; }

ColourDepth DepthFor(int colours, bool rgb)
{
    if (colours >= 0x1000000 || (rgb && colours > 256))
        return ColourDepth::Direct;
    if (colours >= 256)
        return ColourDepth::Palette256;
    if (colours >= 16)
        return ColourDepth::Sixteen;
    if (colours >= 8)
        return ColourDepth::Eight;
    return ColourDepth::None;
}

CellStyle StyleFor(uint8_t attribute, ColourDepth depth)
{
    const unsigned fg = attribute & 0x0F;
    const unsigned bg = (attribute >> 4) & 0x07;
    CellStyle style;
    style.blink = (attribute & 0x80) != 0;
    switch (depth) {
    case ColourDepth::Direct:
        style.fg = int(kPcRgb[fg]);
        style.bg = int(kPcRgb[bg]);
        break;
    case ColourDepth::Palette256:
        style.fg = kPc256[fg];
        style.bg = kPc256[bg];
        break;
    case ColourDepth::Sixteen:
        style.fg = AnsiFromPc(fg);
        style.bg = AnsiFromPc(bg);
        break;
    case ColourDepth::Eight:
        style.fg = AnsiFromPc(fg & 7);
        style.bg = AnsiFromPc(bg);
        style.bold = fg >= 8;
        break;
    case ColourDepth::None:
        // A light background (grey) reads as reverse video, as on a
        // monochrome display; other backgrounds vanish.
        style.bold = fg >= 8;
        style.reverse = bg == 7 || (bg != 0 && (fg & 7) == 0);
        break;
    }
    return style;
}

} // namespace orvix
