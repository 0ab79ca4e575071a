// A run of text cells lands where the byte writes it stands for would land,
// at the edges of video memory and of a segment's offsets too.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

TEST(Memory, RunsOfEveryLengthStoreEachCellOnce)
{
    // Runs are stored in groups of 8 or 4 characters, the last group
    // overlapping; no cell beyond the run may change.
    std::string text;
    for (int i = 0; i < 48; ++i)
        text += char('a' + i % 26);
    for (std::size_t count = 0; count <= text.size(); ++count) {
        Memory cells, bytes;
        for (Memory* memory : {&cells, &bytes}) {
            for (uint16_t at = 0; at < 0x200; ++at)
                memory->Write(0xB800, at, uint8_t(at ^ 0x5A));
        }
        cells.WriteCells(0xB800, 0x0102, text.data(), count, 0x4E, false);
        for (std::size_t i = 0; i < count; ++i) {
            bytes.Write(0xB800, uint16_t(0x0102 + 2 * i), uint8_t(text[i]));
            bytes.Write(0xB800, uint16_t(0x0103 + 2 * i), 0x4E);
        }
        EXPECT_TRUE(std::equal(cells.Video().begin(), cells.Video().end(), bytes.Video().begin())) << count;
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
}

TEST(Memory, LayoutVersionMovesWithStoresIntoTheLayoutBytesOnly)
{
    Memory memory;
    uint64_t version = memory.layoutVersion();
    auto moved = [&] {
        const bool changed = memory.layoutVersion() != version;
        version = memory.layoutVersion();
        return changed;
    };
    memory.SetBiosWord(0x50, 0x1803); // a cursor
    memory.Write(0x0040, 0x5F, 1);
    memory.SetBios(0x61, 7);
    memory.SetBiosWord(0x63, 0x3D4);
    EXPECT_FALSE(moved());
    for (const uint16_t offset : {0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x62}) {
        memory.SetBios(offset, 0);
        EXPECT_TRUE(moved()) << "byte " << offset;
        memory.Write(0x0040, offset, 0);
        EXPECT_TRUE(moved()) << "written byte " << offset;
    }
    memory.SetBiosWord(0x48, 0); // its high byte is the mode
    EXPECT_TRUE(moved());
    memory.SetBiosWord(0x61, 0); // its high byte is the active page
    EXPECT_TRUE(moved());
    memory.Write(0x0040, 0x162, 0); // 0040:0162 lies past the BIOS data
    EXPECT_FALSE(moved());
}

// Blanked rows of every width: the cells of the window's rows and nothing
// beside them, in a window blanked whole, scrolled once (turned) and scrolled
// again (the line feed of the window scrolled last).
TEST(Memory, ScrollsFillExactlyTheWindowsCells)
{
    constexpr uint32_t kFirstRow = 0x8000 + 2 * 160; // row 2 of segment B800h
    constexpr unsigned kStride = 160, kHeight = 3;
    constexpr uint16_t kFill = 0x1E20;
    for (unsigned cells = 1; cells <= 80; ++cells) {
        SCOPED_TRACE(cells);
        const unsigned column = (80 - cells) / 2;
        const Memory::CellWindow window{kFirstRow + 2 * column, kStride, 2 * cells, kHeight};
        Memory memory;
        std::vector<uint8_t> expected(Memory::kVideoSize);
        for (uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = uint8_t(i * 7 + 3);
        std::copy(expected.begin(), expected.end(), memory.Video().begin());
        auto row = [&](unsigned r) { return expected.begin() + window.first + r * kStride; };
        auto blank = [&](unsigned r) {
            for (unsigned i = 0; i < window.width; i += 2) {
                row(r)[i] = uint8_t(kFill);
                row(r)[i + 1] = uint8_t(kFill >> 8);
            }
        };
        auto lineFeed = [&] {
            for (unsigned r = 0; r + 1 < kHeight; ++r)
                std::copy(row(r + 1), row(r + 1) + window.width, row(r));
            blank(kHeight - 1);
            memory.ScrollWindow(window, 1, true, kFill);
        };
        lineFeed();
        lineFeed();
        std::vector<uint8_t> video(memory.Video().begin(), memory.Video().end());
        EXPECT_EQ(video, expected) << "scrolled";
        // The bottom row's end blanked again, in its fill and in another.
        const Memory::CellWindow end{window.first + (kHeight - 1) * kStride + 2 * (cells / 2), kStride,
                                     2 * (cells - cells / 2), 1};
        memory.ScrollWindow(end, 0, true, kFill);
        video.assign(memory.Video().begin(), memory.Video().end());
        EXPECT_EQ(video, expected) << "its end blanked again";
        memory.ScrollWindow(end, 0, true, 0x0741);
        for (unsigned i = 0; i < end.width; i += 2) {
            expected[end.first + i] = 0x41;
            expected[end.first + i + 1] = 0x07;
        }
        video.assign(memory.Video().begin(), memory.Video().end());
        EXPECT_EQ(video, expected) << "its end blanked in another fill";
        for (unsigned r = 0; r < kHeight; ++r)
            blank(r);
        memory.ScrollWindow(window, 0, true, kFill);
        video.assign(memory.Video().begin(), memory.Video().end());
        EXPECT_EQ(video, expected) << "blanked whole";
    }
}

} // namespace
} // namespace orvix
