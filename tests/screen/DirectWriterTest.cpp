#include <gtest/gtest.h>

#include <string>

#include "screen/Console.h"
#include "screen/DirectWriter.h"
#include "screen/Video.h"
#include "ScreenFixture.h"

namespace orvix {
namespace {

using test::Attr;
using test::Chars;
using test::RecordingPlatform;
using test::ScreenConfig;

struct DirectWriterTest : ::testing::Test {
    Machine machine{ScreenConfig()};
    DirectWriter writer{machine};
};

TEST_F(DirectWriterTest, CellOffsetsAndWritePos)
{
    writer.DirectWrite(1, 50, 0x07, "M");
    EXPECT_EQ(machine.ReadMemory(0xB800, 98), 'M');
    EXPECT_EQ(writer.writePos, 100);

    // 20 characters at column 70: 11 on the row, 9 at the start of the next.
    writer.DirectWrite(3, 70, 0x1F, "abcdefghijklmnopqrst");
    EXPECT_EQ(Chars(machine, 3, 70, 11), "abcdefghijk");
    EXPECT_EQ(Chars(machine, 4, 1, 10), "lmnopqrst ");
    EXPECT_EQ(Attr(machine, 4, 9), 0x1F);
    EXPECT_EQ(Attr(machine, 4, 10), 0x07);
    EXPECT_EQ(writer.writePos, (3 * 80 + 9) * 2);

    // An empty text changes nothing and leaves writePos at its cell.
    writer.DirectWrite(2, 5, 0x20, "");
    EXPECT_EQ(writer.writePos, (80 + 4) * 2);
    EXPECT_EQ(Attr(machine, 2, 5), 0x07);

    // The column count found at detection enters the offset.
    writer.videoCols = 40;
    writer.DirectWrite(2, 1, 0x07, "w");
    EXPECT_EQ(machine.ReadMemory(0xB800, 80), 'w');
}

TEST_F(DirectWriterTest, AttributesAndCharactersOnly)
{
    writer.DirectWrite(1, 1, 0x20, "Act");
    writer.DirectWrite(1, 6, 0x1F, " 1 ");
    EXPECT_EQ(Chars(machine, 1, 1, 8), "Act   1 ");
    EXPECT_EQ(Attr(machine, 1, 3), 0x20);
    EXPECT_EQ(Attr(machine, 1, 4), 0x07);
    EXPECT_EQ(Attr(machine, 1, 8), 0x1F);
    // Bit 15: only the characters; the colours on the screen stay.
    writer.DirectWrite(1, 2, 0x8020, "xyz  ");
    EXPECT_EQ(Chars(machine, 1, 1, 8), "Axyz  1 ");
    EXPECT_EQ(Attr(machine, 1, 2), 0x20);
    EXPECT_EQ(Attr(machine, 1, 4), 0x07);
    EXPECT_EQ(Attr(machine, 1, 6), 0x1F);
}

TEST_F(DirectWriterTest, TheOtherEntries)
{
    writer.DirectWriteCentred(2, 1, 80, 0x07, "abcd");
    EXPECT_EQ(Chars(machine, 2, 38, 6), " abcd ") << "column (1 + 80 + 1 - 4) div 2 = 39";
    writer.DirectWriteCentred(3, 11, 20, 0x07, "xyz");
    EXPECT_EQ(Chars(machine, 3, 13, 5), " xyz ") << "column (11 + 20 + 1 - 3) div 2 = 14";

    const char chars[] = {'p', 'q', 'r', 's'}; // no length byte
    writer.DirectWriteChars(4, 10, 0x1E, 3, chars);
    EXPECT_EQ(Chars(machine, 4, 10, 4), "pqr ");
    EXPECT_EQ(Attr(machine, 4, 12), 0x1E);

    // The Next entries go on at writePos.
    writer.DirectWriteNext(0x2F, "NX");
    writer.DirectWriteCharsNext(0x8000, 2, chars);
    EXPECT_EQ(Chars(machine, 4, 10, 8), "pqrNXpq ");
    EXPECT_EQ(Attr(machine, 4, 14), 0x2F);
    EXPECT_EQ(Attr(machine, 4, 15), 0x07);
    EXPECT_EQ(writer.writePos, (3 * 80 + 16) * 2);
}

TEST_F(DirectWriterTest, WritesStopAtTheEndOfVideoMemory)
{
    // Near the end of the colour segment: two cells fit.
    writer.writeTargetOfs = 0x7FFC;
    writer.DirectWrite(1, 1, 0x07, "abcdef");
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x7FFC), 'a');
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x7FFE), 'b');
    EXPECT_EQ(writer.writePos, 4);

    // Monochrome memory ends where colour memory begins: nothing spills over.
    Machine mda{ScreenConfig(DisplayKind::Mda)};
    DirectWriter mono(mda);
    mono.writeTargetSeg = 0xB000;
    mono.DirectWrite(205, 64, 0x1F, "xy"); // (204 * 80 + 63) * 2 = 7FFEh
    EXPECT_EQ(mda.ReadMemory(0xB000, 0x7FFE), 'x');
    EXPECT_EQ(mda.ReadMemory(0xB000, 0x7FFF), 0x1F);
    EXPECT_EQ(mda.ReadMemory(0xB800, 0x0000), 0);
    EXPECT_EQ(mda.ReadMemory(0xB800, 0x0001), 0);
    EXPECT_EQ(mono.writePos, 0x8000);

    // Row 0 counts as row 256, past the end: nothing is written. A long
    // character array is cut at the end as well.
    writer.writeTargetOfs = 0;
    const std::string before = Chars(machine, 1, 1, 80);
    writer.DirectWrite(0, 1, 0x07, "zz");
    EXPECT_EQ(Chars(machine, 1, 1, 80), before);
    static const char many[0x9000] = {};
    writer.DirectWriteChars(1, 1, 0x8000, 0xFFFF, many);
    EXPECT_EQ(writer.writePos, 0x8000);
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x7FFE), 0);
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x8000), 0xFF);
}

TEST_F(DirectWriterTest, InterruptsAreEnabledOnReturn)
{
    for (uint8_t snow : {0, 1}) {
        writer.writeSnow = snow;
        for (std::string_view text : {std::string_view(""), std::string_view("abc")}) {
            machine.DisableInterrupts();
            writer.DirectWrite(1, 1, 0x07, text);
            EXPECT_TRUE(machine.interruptsEnabled()) << int(snow) << " '" << text << "'";
        }
    }
}

TEST(DirectWriterConsole, NeitherCursorNorWindowMoves)
{
    Machine machine{ScreenConfig()};
    Console console(machine);
    DirectWriter writer(machine);
    console.Start();
    console.SetWindow(40, 2, 80, 12);
    console.MoveCursor(1, 11);
    console.SetForeground(14);
    console.WriteText("note");
    const uint8_t attr = console.currentAttr;
    writer.DirectWrite(1, 50, 0x07, "Midiclock 0");
    writer.DirectWrite(1, 6, 0x1F, " 1 ");
    EXPECT_EQ(console.WhereX(), 5);
    EXPECT_EQ(console.WhereY(), 11);
    EXPECT_EQ(console.windowLeft(), 40);
    EXPECT_EQ(console.windowBottom(), 12);
    EXPECT_EQ(console.currentAttr, attr);
    EXPECT_EQ(machine.video().cursorColumn(), 43u);
    EXPECT_EQ(machine.video().cursorRow(), 11u);
    console.WriteText(" on");
    EXPECT_EQ(Chars(machine, 12, 40, 8), "note on ");
    EXPECT_EQ(Chars(machine, 1, 50, 11), "Midiclock 0");
}

// On a CGA in mode 3 the detection turns the snow path on.
struct SnowTest : ::testing::Test {
    Machine machine{ScreenConfig(DisplayKind::Cga)};
    RecordingPlatform platform{machine};
    DirectWriter writer{platform};
    DisplayStatus& status = machine.video().status();

    void SetUp() override
    {
        Video video(machine, writer);
        video.DetectVideo();
        ASSERT_EQ(writer.writeSnow, 1);
        platform.writes.clear();
    }
    // Status reads made by one write that starts at the first line of the
    // vertical blanking interval.
    uint64_t ReadsInVerticalBlank(std::size_t cells, uint16_t attribute)
    {
        status.SetRaster(status.visibleLines());
        const uint64_t before = status.reads();
        writer.DirectWrite(1, 1, attribute, std::string(cells, 'v'));
        return status.reads() - before;
    }
};

TEST_F(SnowTest, BurstThresholdsInAVerticalBlankingInterval)
{
    // 144 cells (128 characters only) go in one burst after a single status
    // read; one more cell is stored alone and the test is made again.
    EXPECT_EQ(ReadsInVerticalBlank(144, 0x07), 1u);
    EXPECT_EQ(ReadsInVerticalBlank(145, 0x07), 2u);
    EXPECT_EQ(ReadsInVerticalBlank(128, 0x8007), 1u);
    EXPECT_EQ(ReadsInVerticalBlank(129, 0x8007), 2u);
    EXPECT_EQ(ReadsInVerticalBlank(200, 0x07), 1u + 200 - 144);
    EXPECT_EQ(Chars(machine, 2, 1, 121), std::string(120, 'v') + ' ');
    EXPECT_EQ(writer.writePos, 400);
}

TEST_F(SnowTest, OutsideVerticalBlankingEachCellWaitsForHorizontalBlanking)
{
    status.SetRaster(0, 0);
    const uint64_t before = status.reads();
    writer.DirectWrite(5, 1, 0x1F, "snow");
    EXPECT_EQ(Chars(machine, 5, 1, 5), "snow ");
    EXPECT_EQ(Attr(machine, 5, 4), 0x1F);
    // One line period per cell: the first status read, then the reads up to
    // the start of the next horizontal blanking interval.
    EXPECT_EQ(status.reads() - before, 4u * DisplayStatus::kReadsPerLine);
    for (const auto& write : platform.writes)
        EXPECT_FALSE(write.interruptsEnabled) << "cell stored with interrupts enabled";
    EXPECT_EQ(platform.writes.size(), 8u);
    EXPECT_TRUE(machine.interruptsEnabled());
}

TEST_F(SnowTest, EveryWaitEndsWhereverTheRasterStands)
{
    for (unsigned line = 0; line < status.lines(); line += 7)
        for (unsigned step = 0; step < DisplayStatus::kReadsPerLine; ++step) {
            status.SetRaster(line, step);
            writer.DirectWrite(1, 1, 0x07, "ab");
            ASSERT_EQ(writer.writePos, 4);
        }
}

} // namespace
} // namespace orvix
