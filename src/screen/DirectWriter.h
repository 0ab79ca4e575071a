#pragma once
// Puts text straight into video memory at a screen row and column, without
// the console: its window, cursor and attribute stay as they are. The
// monitor writes its status row this way.
//
// On an adapter that shows snow (writeSnow set) each cell is stored inside a
// blanking interval of the display, read from the status port 3DAh, with
// interrupts disabled from the status read until the cell is stored; a short
// rest of the text found inside a vertical blanking interval is stored at
// once. Interrupts are enabled whenever an entry returns.

#include <cstdint>
#include <string_view>

#include "platform/Platform.h"

namespace orvix {

class DirectWriter {
public:
    explicit DirectWriter(Platform& platform) : platform_(platform) {}

    // Row and column are 1-based screen positions. The low byte of attribute
    // is written with each character; with bit 15 set only the characters
    // are written. Texts longer than 255 characters are cut at 255.
    void DirectWrite(uint8_t row, uint8_t column, uint16_t attribute, std::string_view text);
    // Centred between columns left and right of the row.
    void DirectWriteCentred(uint8_t row, uint8_t left, uint8_t right, uint16_t attribute, std::string_view text);
    // count characters from an array.
    void DirectWriteChars(uint8_t row, uint8_t column, uint16_t attribute, uint16_t count, const char* chars);
    // From writePos, the cell after the last one written.
    void DirectWriteNext(uint16_t attribute, std::string_view text);
    void DirectWriteCharsNext(uint16_t attribute, uint16_t count, const char* chars);

    uint16_t writeTargetSeg = 0xB800, writeTargetOfs = 0;
    uint8_t writeSnow = 0;
    uint16_t writePos = 0;
    uint8_t videoCols = 80; // set by DetectVideo

    // Most cells stored at once inside a vertical blanking interval.
    static constexpr std::size_t kBurstCells = 144, kBurstChars = 128;
    // A video segment spans 32 KB; cells past its end are not written.
    static constexpr uint32_t kVideoWindow = 0x8000;
    static constexpr uint16_t kStatusPort = 0x3DA;

private:
    uint16_t CellOffset(uint8_t row, uint8_t column) const;
    void WriteCells(uint16_t offset, uint16_t attribute, std::size_t count, const char* chars);
    void Store(uint32_t at, char c, uint8_t attr, bool charsOnly);
    // Waits for the start of the next horizontal blanking interval.
    void WaitHorizontalBlank();

    Platform& platform_;
};

} // namespace orvix
