/*
 * Works out which display adapter is active and which second one may be present, then derives the
 * video segment, last page, snow flag and cursor shapes. DetectVideo starts from a guess by video
 * mode and refines it with BIOS services, some of which end the search early. Otherwise the EGA,
 * second-controller and Hercules tests run in that order, the later ones using the adapter types
 * the earlier ones left. All paths end in Finish, which hands segment, columns and snow flag to
 * writer_. Start arms the Hercules test, which later detections skip.
 */
#include "screen/Video.h"

#include "util/Cpu.h"
#include "platform/MachineId.h"

namespace orvix {

namespace {
constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kCursorShape = 0x60, kCrtcPort = 0x63, kRowsLess1 = 0x84, kCharHeight = 0x85;
constexpr uint16_t kEgaFlags = 0x87;
constexpr uint8_t kEgaInactiveBit = 0x08, kCursorEmulationOff = 0x01;
constexpr uint8_t kConvertible = 0xF9;
constexpr uint16_t kConvertibleLcd = 0x5140;
constexpr uint16_t kHerculesStatus = 0x3BA;
constexpr unsigned kHerculesReads = 32768;
constexpr unsigned kHerculesChanges = 10;
} // namespace

void Video::Start()
{
    firstDetect = 1;
    DetectVideo();
    cpuType = DetectCpu(platform_);
}

uint16_t Video::ReadWord(uint16_t segment, uint16_t offset)
{
    return uint16_t(platform_.ReadMemory(segment, offset) | platform_.ReadMemory(segment, uint16_t(offset + 1)) << 8);
}

void Video::DetectVideo()
{
    Registers mode;
    mode.ax = 0x0F00;
    platform_.VideoBios(mode);
    videoMode = mode.al() & 0x7F;
    videoCols = mode.ah();
    activePage = mode.bh();
    machineId = platform_.ReadMemory(machineid::kSegment, machineid::kOffset);

    // First guess from the mode.
    if (videoMode == 7) {
        videoSeg = 0xB000;
        adapterType = kMda;
        maxPage = 0;
        snowCheck = 0;
    } else {
        videoSeg = 0xB800;
        adapterType = kCga;
        // A CGA's 16 KB holds eight 40-column pages of 2 KB or four 80-column pages of 4 KB, so
        // the last page is 7 or 3.
        if (videoMode <= 1) {
            maxPage = 7;
            snowCheck = 0;
        } else {
            maxPage = 3;
            snowCheck = machineId == machineid::kPcjr ? 0 : 1;
        }
    }
    // Cleared on each detection, because TestEga and ProbeSecondCrtc decide by these fields and
    // would act on old results.
    hasCombinationCode = 0;
    is3270 = 0;
    altAdapterType = 0;

    if (machineId == kConvertible) {
        Registers regs;
        regs.ax = 0x1500;
        platform_.VideoBios(regs);
        convertibleDisplay = regs.ax;
        if (ReadWord(regs.es, regs.di) == kConvertibleLcd) {
            if (adapterType == kMda)
                maxPage = 3;
            snowCheck = 0;
        }
        Finish();
        return;
    }

    // 3270 PC display service.
    Registers display3270;
    display3270.ax = 0x3000;
    display3270.cx = 0;
    display3270.dx = 0;
    platform_.VideoBios(display3270);
    // CX and DX went in as 0, so a BIOS without this service leaves them so; otherwise they hold
    // the segment and offset of a table.
    if (display3270.cx != 0 || display3270.dx != 0) {
        const uint16_t seg = display3270.cx, ofs = display3270.dx;
        display3270Type = platform_.ReadMemory(seg, uint16_t(ofs + 2));
        if (display3270Type != 0xFF) {
            is3270 = 1;
            if (adapterType != kMda) {
                snowCheck = 0;
                if (display3270Type == 0 || !(platform_.ReadMemory(seg, uint16_t(ofs + 6)) & 0x04))
                    maxPage = 0;
            }
            Finish();
            return;
        }
    }

    // Display combination service (VGA, MCGA).
    Registers combination;
    combination.ax = 0x1A00;
    platform_.VideoBios(combination);
    if (combination.al() == 0x1A) {
        hasCombinationCode = 1;
        adapterType = combination.bl();
        altAdapterType = combination.bh();
        // Codes from 7 up end the search. The signed compare makes FFh, an unknown display,
        // negative, so it goes on to the tests below.
        if (int8_t(combination.bl()) >= 7) {
            Registers emulation; // cursor emulation on
            emulation.ax = 0x1200;
            emulation.bx = 0x0034;
            platform_.VideoBios(emulation);
            maxPage = 7;
            snowCheck = 0;
            Finish();
            return;
        }
    }

    TestEga();
    ProbeSecondCrtc();
    TestHercules();
    Finish();
}

void Video::TestEga()
{
    Registers regs;
    regs.ax = 0x1200;
    regs.bx = 0x0010;
    platform_.VideoBios(regs);
    if (regs.bl() == 0x10)
        return; // no EGA
    egaSwitches = regs.cl();
    if (hasCombinationCode != 1) {
        // BH is 0 for colour and 1 for monochrome, giving kEgaColour or the code after it.
        const uint8_t code = uint8_t(regs.bh() + kEgaColour);
        if (platform_.ReadMemory(kBiosData, kEgaFlags) & kEgaInactiveBit) {
            altAdapterType = code; // the EGA is there but not the active display
            return;
        }
        adapterType = code;
    }
    maxPage = regs.bl() == 0 && videoMode >= 2 ? 3 : 7; // BL 0: 64 KB
    snowCheck = 0;
}

void Video::ProbeSecondCrtc()
{
    if (altAdapterType != 0)
        return;
    // The other controller's index port: 3D4h <-> 3B4h.
    const uint16_t port = uint16_t(ReadWord(kBiosData, kCrtcPort) ^ 0x60);
    const uint16_t data = uint16_t(port + 1);
    platform_.PortOut(port, 0x0F); // cursor location low
    // A register that returns the changed value shows a controller is there. On an empty port that
    // reads FFh, 00h is written and FFh comes back, which does not match.
    const uint8_t value = platform_.PortIn(data);
    platform_.PortOut(data, uint8_t(value + 1));
    // (A real controller needs a short pause here; the model answers at once.)
    if (platform_.PortIn(data) == uint8_t(value + 1)) {
        platform_.PortOut(data, value);
        // An odd, monochrome type gives 2 (CGA) and an even one 1 (MDA), since the second adapter
        // is of the other kind.
        altAdapterType = uint8_t((adapterType & 1) + 1);
    }
}

void Video::TestHercules()
{
    if (firstDetect != 1)
        return;
    hercType = 0;
    if (adapterType != kMda && altAdapterType != kMda)
        return;
    // A Hercules card shows vertical retrace in bit 7 of 3BAh; an MDA does not.
    const uint8_t reference = platform_.PortIn(kHerculesStatus) & 0x80;
    unsigned changes = 0;
    // Counts reads that differ from the first one, not transitions, and stops at ten.
    for (unsigned i = 0; i < kHerculesReads && changes < kHerculesChanges; ++i)
        if ((platform_.PortIn(kHerculesStatus) & 0x80) != reference)
            ++changes;
    if (changes < kHerculesChanges)
        return;
    hercType = 1;
    // Bits 4-6 identify the card: 001b Graphics Card Plus, 101b InColor.
    for (unsigned i = 0; i < kHerculesReads; ++i)
        if ((platform_.PortIn(kHerculesStatus) & 0x70) != 0x10) {
            // One read other than 001b rules out the first card; each read here must then show
            // 101b, or hercType stays 1.
            for (unsigned j = 0; j < kHerculesReads; ++j)
                if ((platform_.PortIn(kHerculesStatus) & 0x70) != 0x50)
                    return;
            hercType = 2;
            return;
        }
    hercType = 2;
}

void Video::Finish()
{
    writer_.writeSnow = snowCheck;
    writer_.writeTargetSeg = videoSeg;
    writer_.writeTargetOfs = 0;
    writer_.writePos = 0;
    writer_.videoCols = videoCols;
    firstDetect = 0;
    // Types below 4 have no row count in the BIOS data, and the signed compare puts FFh with them.
    // A stored 42 gives 43 rows.
    videoRows = int8_t(adapterType) < 4 ? 25 : uint8_t(platform_.ReadMemory(kBiosData, kRowsLess1) + 1);
    videoPageSize = uint16_t(videoRows * videoCols * 2);
    CursorShapes();
}

void Video::CursorShapes()
{
    cursorInitial = ReadWord(kBiosData, kCursorShape);
    if (adapterType == kMda && int8_t(cursorInitial & 0xFF) < 12)
        cursorInitial = 0x0B0C;

    uint8_t height = videoMode == 7 ? 14 : 8;
    uint16_t underline = videoMode == 7 ? 0x0B0C : 0x0607;
    if (adapterType == kEgaColour || adapterType == kEgaMono) {
        const uint8_t flags = platform_.ReadMemory(kBiosData, kEgaFlags);
        if (videoRows == 25) {
            platform_.WriteMemory(kBiosData, kEgaFlags, uint8_t(flags & ~kCursorEmulationOff));
        } else {
            // With other row counts the shapes follow the real character height: 8 lines give an
            // underline of 0600h.
            height = platform_.ReadMemory(kBiosData, kCharHeight);
            underline = uint16_t((height - 2) << 8);
            platform_.WriteMemory(kBiosData, kEgaFlags, uint8_t(flags | kCursorEmulationOff));
        }
    }
    cursorUnderline = underline;
    // The high byte is the start line, the low byte the end line: height 14 with 0B0Ch gives a
    // half block of 070Ch and a block of 000Dh.
    cursorHalfBlock = uint16_t((height / 2) << 8 | (underline & 0xFF));
    cursorBlock = uint16_t(height - 1);
}

} // namespace orvix
