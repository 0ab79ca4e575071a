#pragma once
// Video adapter detection: which display adapters the machine has, the
// video segment, columns, pages and cursor shapes, and whether screen writes
// must wait for the display (snow). Everything is asked of the BIOS, the
// BIOS data area and the display ports; the results describe the screen as
// found at start-up and set up the direct writer.

#include <cstdint>

#include "platform/Platform.h"
#include "screen/DirectWriter.h"

namespace orvix {

class Video {
public:
    Video(Platform& platform, DirectWriter& writer) : platform_(platform), writer_(writer) {}

    // Module start-up: firstDetect := 1, DetectVideo, then the processor
    // class into cpuType.
    void Start();
    void DetectVideo();

    // Display combination codes (service 1Ah) and this module's own.
    static constexpr uint8_t kMda = 1, kCga = 2, kEgaColour = 4, kEgaMono = 5, kVgaColour = 8;

    uint8_t machineId = 0;
    uint8_t videoMode = 0;
    uint8_t videoCols = 80;
    uint8_t activePage = 0;
    uint16_t videoSeg = 0xB800;
    uint8_t adapterType = 0;
    uint8_t altAdapterType = 0;
    uint8_t snowCheck = 0;
    uint8_t maxPage = 0;
    uint8_t hasCombinationCode = 0;
    uint8_t is3270 = 0;
    uint8_t display3270Type = 0;
    uint16_t convertibleDisplay = 0;
    uint8_t egaSwitches = 0;
    uint8_t hercType = 0;
    uint8_t videoRows = 25;
    uint16_t videoPageSize = 0;
    uint16_t cursorInitial = 0, cursorUnderline = 0, cursorHalfBlock = 0, cursorBlock = 0;
    uint8_t firstDetect = 1;
    uint8_t cpuType = 0;

private:
    void TestEga();
    void ProbeSecondCrtc();
    void TestHercules();
    void Finish();
    void CursorShapes();
    uint16_t ReadWord(uint16_t segment, uint16_t offset);

    Platform& platform_;
    DirectWriter& writer_;
};

} // namespace orvix
