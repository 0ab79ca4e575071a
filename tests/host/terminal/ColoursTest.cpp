/*
 * Checks how a PC text attribute becomes a terminal style at different colour depths. The low four
 * bits of the attribute are the foreground, the next three the background, and the top bit is
 * blinking. An expected style lists foreground, background, bold, blink and reverse in that order.
 * The tests share no state.
 */
#include "host/terminal/Colours.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

TEST(TerminalColours, PcBlueAndRedAreTheReverseOfAnsi)
{
    // PC: 1 blue, 4 red, 6 brown, 3 cyan; ANSI: 4 blue, 1 red, 3 yellow, 6 cyan.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    // The two numberings differ by swapping bits 0 and 2, while green and brightness keep theirs:
    // 14 (1110) becomes 11 (1011).
    for (unsigned pc = 0; pc < 16; ++pc)
        EXPECT_EQ(AnsiFromPc(pc), expected[pc]) << pc;
}

TEST(TerminalColours, SixteenColourTerminal)
{
    EXPECT_EQ(StyleFor(0x1F, ColourDepth::Sixteen), (CellStyle{15, 4, false, false, false})); // white on blue
    EXPECT_EQ(StyleFor(0x60, ColourDepth::Sixteen), (CellStyle{0, 3, false, false, false}));  // black on brown
    EXPECT_EQ(StyleFor(0x0E, ColourDepth::Sixteen), (CellStyle{11, 0, false, false, false})); // yellow
    EXPECT_EQ(StyleFor(0xCE, ColourDepth::Sixteen), (CellStyle{11, 1, false, true, false}));  // blinking, on red
}

TEST(TerminalColours, EightColourTerminalShowsBrightAsBold)
{
    EXPECT_EQ(StyleFor(0x1F, ColourDepth::Eight), (CellStyle{7, 4, true, false, false}));
    EXPECT_EQ(StyleFor(0x08, ColourDepth::Eight), (CellStyle{0, 0, true, false, false})); // dark grey
    EXPECT_EQ(StyleFor(0x17, ColourDepth::Eight), (CellStyle{7, 4, false, false, false}));
}

TEST(TerminalColours, PaletteTerminalGetsThePcColoursThemselves)
{
    // Black on brown (AA5500 -> 130), yellow on black, light grey on blue.
    EXPECT_EQ(StyleFor(0x60, ColourDepth::Palette256), (CellStyle{16, 130, false, false, false}));
    EXPECT_EQ(StyleFor(0x0E, ColourDepth::Palette256), (CellStyle{227, 16, false, false, false}));
    // The expected indexes are 16 or above, clear of the first sixteen entries, which terminal
    // themes often redefine. Light grey AAAAAA lands on 248 (A8A8A8) in the grey ramp, blue 0000AA
    // on 19 (0000AF) in the colour cube.
    EXPECT_EQ(StyleFor(0x17, ColourDepth::Palette256), (CellStyle{248, 19, false, false, false}));
    EXPECT_EQ(StyleFor(0x08, ColourDepth::Palette256).fg, 240);
    EXPECT_EQ(StyleFor(0x0F, ColourDepth::Palette256).fg, 231);
}

TEST(TerminalColours, DirectColourTerminalGetsRgb)
{
    EXPECT_EQ(StyleFor(0x6E, ColourDepth::Direct), (CellStyle{0xFFFF55, 0xAA5500, false, false, false}));
}

TEST(TerminalColours, MonochromeTerminal)
{
    EXPECT_EQ(StyleFor(0x07, ColourDepth::None), (CellStyle{-1, -1, false, false, false}));
    // Without colours, -1 stands in both colour fields, and 70h, black on light grey, survives
    // only as reverse video.
    EXPECT_EQ(StyleFor(0x70, ColourDepth::None), (CellStyle{-1, -1, false, false, true}));
    EXPECT_EQ(StyleFor(0x8F, ColourDepth::None), (CellStyle{-1, -1, true, true, false}));
}

TEST(TerminalColours, DepthFromTheTerminalsColourCount)
{
    EXPECT_EQ(DepthFor(0, false), ColourDepth::None);
    EXPECT_EQ(DepthFor(8, false), ColourDepth::Eight);
    EXPECT_EQ(DepthFor(16, false), ColourDepth::Sixteen);
    // 88 colours are too few for palette indexes such as 248, so the depth drops to sixteen.
    EXPECT_EQ(DepthFor(88, false), ColourDepth::Sixteen);
    EXPECT_EQ(DepthFor(256, false), ColourDepth::Palette256);
    EXPECT_EQ(DepthFor(0x1000000, true), ColourDepth::Direct);
}

} // namespace
} // namespace orvix
