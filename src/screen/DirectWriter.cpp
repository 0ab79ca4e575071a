#include "screen/DirectWriter.h"

#include <algorithm>

#include "util/Text.h"

namespace orvix {

namespace {
constexpr uint16_t kCharsOnly = 0x8000;
constexpr uint8_t kHorizontalBit = 0x01, kVerticalBit = 0x08;
// A status wait gives up after this many reads, so a display that never
// blanks (or no status port at all) cannot hang the program.
constexpr unsigned kMaxPolls = 65536;

std::size_t TextLength(std::string_view text) { return std::min(text.size(), Text::kCapacity); }
} // namespace

uint16_t DirectWriter::CellOffset(uint8_t row, uint8_t column) const
{
    // row - 1 is taken modulo 256; the sum wraps at 16 bits.
    const uint8_t rowIndex = uint8_t(row - 1);
    return uint16_t(rowIndex * videoCols * 2 + (column - 1) * 2);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void DirectWriter::DirectWrite(uint8_t row, uint8_t column, uint16_t attribute, std::string_view text)
{
    WriteCells(CellOffset(row, column), attribute, TextLength(text), text.data());
}
#pragma GCC diagnostic pop

void DirectWriter::DirectWriteCentred(uint8_t row, uint8_t left, uint8_t right, uint16_t attribute,
                                      std::string_view text)
{
    // Columns 1 to 80 and 11 characters give 71 / 2 = 35, so an odd spare blank falls on the
    // right.
    const std::size_t length = TextLength(text);
    // A text wider than the span starts at column 1 rather than off the row.
    const int column = std::max(1, (left + right + 1 - int(length)) / 2);
    WriteCells(CellOffset(row, uint8_t(column)), attribute, length, text.data());
}

void DirectWriter::DirectWriteChars(uint8_t row, uint8_t column, uint16_t attribute, uint16_t count,
                                    const char* chars)
{
    WriteCells(CellOffset(row, column), attribute, chars ? count : 0, chars);
}

void DirectWriter::DirectWriteNext(uint16_t attribute, std::string_view text)
{
    WriteCells(writePos, attribute, TextLength(text), text.data());
}

void DirectWriter::DirectWriteCharsNext(uint16_t attribute, uint16_t count, const char* chars)
{
    WriteCells(writePos, attribute, chars ? count : 0, chars);
}

void DirectWriter::Store(uint32_t at, char c, uint8_t attr, bool charsOnly)
{
    platform_.WriteMemory(writeTargetSeg, uint16_t(at), uint8_t(c));
    if (!charsOnly)
        platform_.WriteMemory(writeTargetSeg, uint16_t(at + 1), attr);
}

void DirectWriter::WaitHorizontalBlank()
{
    // First lets a blanking interval already under way run out, since its remainder may be too
    // short for a store.
    unsigned polls = 0;
    while ((platform_.PortIn(kStatusPort) & kHorizontalBit) && ++polls < kMaxPolls) {
    }
    polls = 0;
    while (!(platform_.PortIn(kStatusPort) & kHorizontalBit) && ++polls < kMaxPolls) {
    }
}

void DirectWriter::WriteCells(uint16_t offset, uint16_t attribute, std::size_t count, const char* chars)
{
    const bool charsOnly = (attribute & kCharsOnly) != 0;
    const uint8_t attr = uint8_t(attribute);
    // Kept in 32 bits so that a sum past 64 KB fails the test below instead of wrapping to the
    // segment's start.
    uint32_t at = uint32_t(writeTargetOfs) + offset; // from the segment's start
    // Cut the text where video memory ends.
    const std::size_t fits = at < kVideoWindow ? (kVideoWindow - at) / 2 : 0;
    // From 7FFCh only two cells remain.
    count = std::min(count, fits);

    if (writeSnow == 0) {
        platform_.WriteCells(writeTargetSeg, uint16_t(at), chars, count, attr, charsOnly);
        at += uint32_t(2 * count);
    } else {
        const std::size_t burst = charsOnly ? kBurstChars : kBurstCells;
        std::size_t i = 0;
        while (i < count) {
            platform_.DisableInterrupts();
            if (platform_.PortIn(kStatusPort) & kVerticalBit) {
                // Only a rest that fits whole goes out as a burst: 200 cells with attributes go
                // one at a time until 144 remain.
                if (count - i <= burst) {
                    platform_.WriteCells(writeTargetSeg, uint16_t(at), chars + i, count - i, attr, charsOnly);
                    at += uint32_t(2 * (count - i));
                    break;
                }
            } else {
                WaitHorizontalBlank();
            }
            Store(at, chars[i], attr, charsOnly);
            ++i;
            at += 2;
            platform_.EnableInterrupts();
        }
    }
    // Also undoes the disable still in force after the break above, and turns interrupts on even
    // if the caller had them off.
    platform_.EnableInterrupts();
    writePos = uint16_t(at - writeTargetOfs);
}

} // namespace orvix
