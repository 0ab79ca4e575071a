// A run of text cells lands where the byte writes it stands for would land,
// at the edges of video memory and of a segment's offsets too.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/Memory.h"

namespace orvix {
namespace {

TEST(Memory, WriteCellsStoresWhatSingleWritesWould)
{
    struct Case {
        const char* name;
        uint16_t segment, offset;
        std::size_t count;
        bool charsOnly;
    };
    const Case cases[] = {
        {"inside colour memory", 0xB800, 0x0100, 40, false},
        {"characters only", 0xB800, 0x0100, 40, true},
        {"across the end of video memory", 0xB800, 0x7FF8, 8, false},
        {"up to the end of video memory", 0xB800, 0x7FF8, 4, false},
        {"from below video memory into it", 0xAFFF, 0x000C, 4, false},
        {"none, at the end of video memory", 0xB800, 0x8000, 0, false},
        {"offsets wrapping at 64 KB", 0xB000, 0xFFFC, 6, false},
        {"outside video memory", 0xA000, 0x0000, 4, false},
    };
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    for (const Case& c : cases) {
        Memory cells, bytes;
        cells.WriteCells(c.segment, c.offset, text.data(), c.count, 0x1E, c.charsOnly);
        for (std::size_t i = 0; i < c.count; ++i) {
            const uint16_t at = uint16_t(c.offset + 2 * i);
            bytes.Write(c.segment, at, uint8_t(text[i]));
            if (!c.charsOnly)
                bytes.Write(c.segment, uint16_t(at + 1), 0x1E);
        }
        EXPECT_TRUE(std::equal(cells.Video().begin(), cells.Video().end(), bytes.Video().begin())) << c.name;
    }
}

TEST(Memory, BiosWordsAreLowByteFirstAndWrapAtTheAreasEnd)
{
    Memory memory;
    memory.SetBiosWord(0x4C, 0x1234);
    EXPECT_EQ(memory.Bios(0x4C), 0x34);
    EXPECT_EQ(memory.Bios(0x4D), 0x12);
    EXPECT_EQ(memory.Read(0x0040, 0x4D), 0x12);
    EXPECT_EQ(memory.BiosWord(0x4C), 0x1234);
    // The word at FFh takes its high byte from 00h.
    memory.SetBiosWord(0xFF, 0xABCD);
    EXPECT_EQ(memory.Bios(0xFF), 0xCD);
    EXPECT_EQ(memory.Bios(0x00), 0xAB);
    EXPECT_EQ(memory.BiosWord(0xFF), 0xABCD);
    EXPECT_EQ(memory.BiosWord(0x14C), 0x1234) << "offsets are taken in the area's 256 bytes";
    EXPECT_EQ(memory.BiosBytes(0x48) >> 32 & 0xFFFF, 0x1234u);
}

} // namespace
} // namespace orvix
