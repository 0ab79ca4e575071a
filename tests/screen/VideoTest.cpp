/*
 * Runs the video detection against emulated display adapters and checks the values it leaves
 * behind as well as the port accesses it took to get them. A profile describes the hardware, a
 * machine is built from it, BIOS calls may change mode and font, and then the detection runs
 * through a Video that also fills in a DirectWriter. Two tests are driven by tables, one for
 * adapters and modes and one for cursor shapes; the others look at single cases, port counts and a
 * repeated detection. Mode and font have to be set before the detection, because it reports the
 * state it finds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/DirectWriter.h"
#include "screen/Video.h"
#include "ScreenFixture.h"

namespace orvix {
namespace {

using test::RecordingPlatform;

DisplayProfile Profile(DisplayKind kind) { return DisplayProfile::For(kind); }

MachineConfig ConfigFor(const DisplayProfile& profile)
{
    MachineConfig config;
    config.card = CardKind::None;
    config.display = profile;
    return config;
}

// An EGA with egaMemory 0. In mode 3 this lowers the expected maxPage from 7 to 3, while the 40
// columns of mode 1 still give 7.
DisplayProfile Ega64k()
{
    DisplayProfile p = Profile(DisplayKind::Ega);
    p.egaMemory = 0;
    return p;
}

// A CGA as the active display beside an EGA driving a monochrome display.
DisplayProfile CgaWithInactiveEga()
{
    DisplayProfile p = Profile(DisplayKind::Cga);
    // The EGA's BIOS service answers although the card is not the active one. The detection must
    // therefore keep the CGA as adapterType 2 and report the EGA only as altAdapterType 5.
    p.egaService = true;
    p.egaInactive = true;
    p.egaMonochrome = true;
    p.second = DisplayKind::Ega;
    return p;
}

// Otherwise a plain VGA, but its combination code is FFh. The table expects that code unchanged as
// adapterType, and 25 rows even with the 8x8 font loaded.
DisplayProfile CombinationFF()
{
    DisplayProfile p = Profile(DisplayKind::Vga);
    p.combinationCode = 0xFF;
    return p;
}

// The order matters: CGA with MDA expects types 2 and 1 and segment B800h, MDA with CGA expects 1
// and 2 and segment B000h.
DisplayProfile WithSecond(DisplayKind active, DisplayKind second)
{
    DisplayProfile p = Profile(active);
    p.second = second;
    return p;
}

// The id decides the expected hercType: 0 gives 1, 5 gives 2, and the unchanged profile gives 2 as
// well.
DisplayProfile HerculesId(uint8_t id)
{
    DisplayProfile p = Profile(DisplayKind::Hercules);
    p.herculesId = id;
    return p;
}

// One table row: the first four fields set the machine up, the others are what the detection must
// leave in Video.
struct Case {
    std::string name;
    DisplayProfile profile;
    int mode; // set before the detection; -1: as booted
    // Loads the 8x8 font after the mode: 350 scan lines then give 43 rows on an EGA, 400 give 50
    // on a VGA.
    bool font8x8;
    uint8_t adapterType, altAdapterType, snowCheck, maxPage;
    uint16_t videoSeg;
    uint8_t videoCols, videoRows, hercType, hasCombinationCode;
};

// Several results depend on the mode as well as the adapter. A CGA has 16 KB: at 80 columns a page
// takes 4 KB, so the last page is 3, and at 40 columns 2 KB, so it is 7. snowCheck is 1 only where
// a CGA is active at 80 columns; the PCjr shares adapterType 2 but expects 0. The MCGA keeps 25
// rows in spite of the 8x8 font.
std::vector<Case> Cases()
{
    using K = DisplayKind;
    return {
        // name               profile             mode font  adp   alt  snow page  seg   cols rows herc combi
        {"vga",               Profile(K::Vga),      -1, false, 8,    0,  0,   7,  0xB800, 80, 25, 0, 1},
        {"vga 50 rows",       Profile(K::Vga),       3, true,  8,    0,  0,   7,  0xB800, 80, 50, 0, 1},
        {"ega",               Profile(K::Ega),      -1, false, 4,    0,  0,   7,  0xB800, 80, 25, 0, 0},
        {"ega 43 rows",       Profile(K::Ega),       3, true,  4,    0,  0,   7,  0xB800, 80, 43, 0, 0},
        {"ega 64k mode 3",    Ega64k(),             -1, false, 4,    0,  0,   3,  0xB800, 80, 25, 0, 0},
        {"ega 64k mode 1",    Ega64k(),              1, false, 4,    0,  0,   7,  0xB800, 40, 25, 0, 0},
        {"cga mode 3",        Profile(K::Cga),      -1, false, 2,    0,  1,   3,  0xB800, 80, 25, 0, 0},
        {"cga mode 1",        Profile(K::Cga),       1, false, 2,    0,  0,   7,  0xB800, 40, 25, 0, 0},
        {"mda",               Profile(K::Mda),      -1, false, 1,    0,  0,   0,  0xB000, 80, 25, 0, 0},
        {"hercules plus",     Profile(K::Hercules), -1, false, 1,    0,  0,   0,  0xB000, 80, 25, 2, 0},
        {"hercules",          HerculesId(0),        -1, false, 1,    0,  0,   0,  0xB000, 80, 25, 1, 0},
        {"hercules incolor",  HerculesId(5),        -1, false, 1,    0,  0,   0,  0xB000, 80, 25, 2, 0},
        {"mcga",              Profile(K::Mcga),      3, true,  0x0C, 0,  0,   7,  0xB800, 80, 25, 0, 1},
        {"pcjr mode 3",       Profile(K::Pcjr),     -1, false, 2,    0,  0,   3,  0xB800, 80, 25, 0, 0},
        {"inactive ega + cga", CgaWithInactiveEga(), -1, false, 2,   5,  1,   3,  0xB800, 80, 25, 0, 0},
        {"combination ff",    CombinationFF(),       3, true,  0xFF, 0,  0,   7,  0xB800, 80, 25, 0, 1},
        {"cga + mda",         WithSecond(K::Cga, K::Mda), -1, false, 2, 1, 1, 3,  0xB800, 80, 25, 0, 0},
        {"mda + cga",         WithSecond(K::Mda, K::Cga), -1, false, 1, 2, 0, 0,  0xB000, 80, 25, 0, 0},
        {"cga + hercules",    WithSecond(K::Cga, K::Hercules), -1, false, 2, 1, 1, 3, 0xB800, 80, 25, 2, 0},
    };
}

TEST(DetectVideo, EveryProfileAndCombination)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Machine machine(ConfigFor(c.profile));
        // The mode goes first, since setting a mode loads that mode's own font and would undo the
        // 8x8 one. Function 0 in AH sets the mode in AL, so the mode number alone fills AX.
        if (c.mode >= 0) {
            Registers regs;
            regs.ax = uint16_t(c.mode);
            machine.VideoBios(regs);
        }
        if (c.font8x8) {
            Registers regs;
            // AH = 11h, AL = 12h: load the 8x8 ROM font and recompute the number of rows.
            regs.ax = 0x1112;
            machine.VideoBios(regs);
        }
        DirectWriter writer(machine);
        // A nonzero start, so that the check for 0 below proves the detection resets the position.
        writer.writePos = 1234;
        Video video(machine, writer);
        video.Start();
        EXPECT_EQ(video.adapterType, c.adapterType);
        EXPECT_EQ(video.altAdapterType, c.altAdapterType);
        EXPECT_EQ(video.snowCheck, c.snowCheck);
        EXPECT_EQ(video.maxPage, c.maxPage);
        EXPECT_EQ(video.videoSeg, c.videoSeg);
        EXPECT_EQ(video.videoCols, c.videoCols);
        EXPECT_EQ(video.videoRows, c.videoRows);
        // The exact size of the text, not the rounded page length of the BIOS: 80 by 25 gives 4000
        // rather than 4096, 80 by 50 gives 8000.
        EXPECT_EQ(video.videoPageSize, c.videoRows * c.videoCols * 2);
        EXPECT_EQ(video.hercType, c.hercType);
        EXPECT_EQ(video.hasCombinationCode, c.hasCombinationCode);
        EXPECT_EQ(video.is3270, 0);
        EXPECT_EQ(video.firstDetect, 0);
        EXPECT_EQ(video.cpuType, 3);
        // The direct writer is set up from the results.
        EXPECT_EQ(writer.writeTargetSeg, c.videoSeg);
        EXPECT_EQ(writer.writeTargetOfs, 0);
        EXPECT_EQ(writer.writeSnow, c.snowCheck);
        EXPECT_EQ(writer.writePos, 0);
        EXPECT_EQ(writer.videoCols, c.videoCols);
    }
}

TEST(DetectVideo, CursorShapes)
{
    struct Shapes {
        std::string name;
        DisplayProfile profile;
        bool font8x8;
        uint16_t initial, underline, halfBlock, block;
        int emulationOffBit; // bit 0 of 0040:0087 afterwards; -1: untouched
    };
    const Shapes cases[] = {
        {"cga", Profile(DisplayKind::Cga), false, 0x0607, 0x0607, 0x0407, 0x0007, -1},
        {"mda", Profile(DisplayKind::Mda), false, 0x0B0C, 0x0B0C, 0x070C, 0x000D, -1},
        {"ega 25 rows", Profile(DisplayKind::Ega), false, 0x0607, 0x0607, 0x0407, 0x0007, 0},
        {"ega 43 rows", Profile(DisplayKind::Ega), true, 0x0607, 0x0600, 0x0400, 0x0007, 1},
        {"vga 50 rows", Profile(DisplayKind::Vga), true, 0x0607, 0x0607, 0x0407, 0x0007, 0},
    };
    for (const Shapes& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine(ConfigFor(c.profile));
        if (c.font8x8) {
            Registers regs;
            regs.ax = 0x1112;
            machine.VideoBios(regs);
        }
        // Start with the bit the wrong way round where the detection sets it.
        machine.memory().SetBios(0x87, uint8_t(machine.memory().Bios(0x87) | (c.emulationOffBit == 0 ? 1 : 0)));
        // Read after the bit was preset, so the -1 cases compare the whole byte with what the
        // detection really found.
        const uint8_t before = machine.memory().Bios(0x87);
        DirectWriter writer(machine);
        Video video(machine, writer);
        video.Start();
        EXPECT_EQ(video.cursorInitial, c.initial);
        EXPECT_EQ(video.cursorUnderline, c.underline);
        EXPECT_EQ(video.cursorHalfBlock, c.halfBlock);
        EXPECT_EQ(video.cursorBlock, c.block);
        const uint8_t after = machine.memory().Bios(0x87);
        if (c.emulationOffBit < 0) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(after & 1, c.emulationOffBit);
        }
    }
}

TEST(DetectVideo, MdaCursorShapeBelowTwelveIsReplaced)
{
    Machine machine(ConfigFor(Profile(DisplayKind::Mda)));
    // The word at 0040:0060 is the cursor shape the BIOS has on record. 0607h suits the 8-line
    // cells of a colour display but would sit in the middle of a 14-line monochrome cell, so the
    // detection must not take it over.
    machine.memory().SetBiosWord(0x60, 0x0607);
    DirectWriter writer(machine);
    Video video(machine, writer);
    video.Start();
    EXPECT_EQ(video.cursorInitial, 0x0B0C);
}

// One detection on a machine whose port accesses are recorded.
struct Probe {
    Machine machine;
    // Bound to the machine above; members are built in declaration order, so these two must not be
    // swapped.
    RecordingPlatform platform{machine};
    explicit Probe(const DisplayProfile& profile) : machine(ConfigFor(profile))
    {
        // Both objects work through the recording platform, or no port access would be logged.
        // They end with the constructor, while the logs and the machine stay for the checks.
        DirectWriter writer(platform);
        Video video(platform, writer);
        video.DetectVideo();
    }
    long Reads(uint16_t port) const { return std::count(platform.portsRead.begin(), platform.portsRead.end(), port); }
    long Writes(uint16_t port) const
    {
        return std::count(platform.portsWritten.begin(), platform.portsWritten.end(), port);
    }
};

// A VGA answers from its BIOS alone; the EGA, controller and Hercules tests
// run where the combination service gives no VGA.
TEST(DetectVideo, PortsTouched)
{
    {
        Probe vga(Profile(DisplayKind::Vga));
        EXPECT_TRUE(vga.platform.portsRead.empty());
        EXPECT_TRUE(vga.platform.portsWritten.empty());
        EXPECT_EQ(vga.machine.memory().Bios(0x87) & 1, 0) << "cursor emulation on";
    }
    {
        // Combination code FFh: the controller probe goes to 3B4h/3B5h,
        // finds nothing there and writes nothing back.
        Probe odd(CombinationFF());
        EXPECT_EQ(odd.Writes(0x3B4), 1);
        EXPECT_EQ(odd.Reads(0x3B5), 2);
        EXPECT_EQ(odd.Writes(0x3B5), 1);
    }
    {
        // MDA: the Hercules test reads 3BAh once for the reference and 32768
        // times more without seeing bit 7 change.
        Probe mda(Profile(DisplayKind::Mda));
        // A Hercules changes bit 7 of this port with its vertical retrace and an MDA does not, so
        // here the loop runs to its limit.
        EXPECT_EQ(mda.Reads(0x3BA), 1 + 32768);
        EXPECT_EQ(mda.Writes(0x3D4), 1) << "probe of the colour controller";
    }
    {
        // CGA beside an MDA: the probe finds the MDA's controller and puts
        // its cursor register back as it was.
        Probe pair(WithSecond(DisplayKind::Cga, DisplayKind::Mda));
        // The test value and then the saved one; the empty address in the block above got only the
        // first.
        EXPECT_EQ(pair.Writes(0x3B5), 2);
        EXPECT_EQ(pair.machine.video().secondCrtc()->reg(0x0F), 0x00);
    }
}

TEST(DetectVideo, HerculesTestRunsOnlyOnTheFirstDetection)
{
    Machine machine(ConfigFor(Profile(DisplayKind::Hercules)));
    DirectWriter writer(machine);
    Video video(machine, writer);
    video.Start();
    EXPECT_EQ(video.hercType, 2);
    // Taken between the two detections, so it already includes the reads of the first Hercules
    // test.
    const uint64_t reads = machine.video().status().reads();
    // A marker that differs from the 2 just found: a second Hercules test would overwrite it and
    // also raise the count of status reads.
    video.hercType = 7;
    video.DetectVideo();
    EXPECT_EQ(video.hercType, 7);
    EXPECT_EQ(machine.video().status().reads(), reads);
}

} // namespace
} // namespace orvix
