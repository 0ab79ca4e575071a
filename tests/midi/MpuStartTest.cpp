/*
 * Checks MIDI_INIT(1) from start to finish, for cards that work and for cards with one fault each.
 * A start installs the vector, opens the interrupt line, resets the card, asks for its version and
 * puts it in UART mode, and the diagnostics follow that order. Result and screen are saved inside
 * the body, before the shutdown that ends it, because Run's exit chain and the shutdown can change
 * both the machine and the screen. A failed start has to undo its own changes.
 */
#include <gtest/gtest.h>

#include <array>

#include "DriverBench.h"
#include "pc/Mpu401.h"

namespace orvix::bench {
namespace {

using Rows = std::vector<std::string>;

// What MIDI_INIT(1) left: its result and the screen at that moment.
struct Started {
    bool result = false;
    Rows screen;
};

// The diagnostics are what the screen shows in debug mode. A row with a switch begins with the
// switch's message, which is written with or without debug mode.
struct NormalCase {
    CpuClass cpu;
    uint8_t irq;
    Rows diagnostics;
    uint16_t maskPort;
    uint8_t maskAfter;
};

TEST(MpuStart, NormalStartWithAndWithoutDiagnostics)
{
    // The new mask is the original with the IRQ's bit cleared: BDh without 04h is B9h, and B8h
    // without 20h is 98h. The master starts at B8h on the 80386 and at BCh on the XT class, where
    // bit 2 is not open for a slave.
    const std::array<NormalCase, 4> cases{{
        {CpuClass::I386, 2,
         {"Executing MIDI_INIT....", "Executing MPU_initialize....", "MPU interrupt vectors installed",
          "AT class system detected: using Slave 8259 PIC for IRQ2", "Original IMR = $BD",
          "MPU interrupts on: mask= $04", "IMR now = $B9", "($FE) MPU 401 SW Version 15"},
         0xA1, 0xB9},
        {CpuClass::I8086, 2,
         {"Executing MIDI_INIT....", "Executing MPU_initialize....", "MPU interrupt vectors installed",
          "XT class system detected: using Master 8259 PIC", "Original IMR = $BC",
          "MPU interrupts on: mask= $04", "IMR now = $B8", "($FE) MPU 401 SW Version 15"},
         0x21, 0xB8},
        {CpuClass::I386, 5,
         {"MIDI interrupt set to IRQ 5", "Executing MIDI_INIT....", "Executing MPU_initialize....",
          "MPU interrupt vectors installed", "AT class system detected: using Master 8259 PIC for IR25",
          "Original IMR = $B8", "MPU interrupts on: mask= $20", "IMR now = $98", "($FE) MPU 401 SW Version 15"},
         0x21, 0x98},
        {CpuClass::I186, 5,
         {"MIDI interrupt set to IRQ 5", "Executing MIDI_INIT....", "Executing MPU_initialize....",
          "MPU interrupt vectors installed", "XT class system detected: using Master 8259 PIC",
          "Original IMR = $BC", "MPU interrupts on: mask= $20", "IMR now = $9C", "($FE) MPU 401 SW Version 15"},
         0x21, 0x9C},
    }};
    for (const NormalCase& c : cases) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "cpu " << int(c.cpu) << " irq " << int(c.irq) << " debug " << debug);
            DriverBench b(Config(c.cpu, CardKind::Mpu401, c.irq));
            std::vector<std::string> params;
            // IRQ 2 is the default, so those rows run without a switch and have no message about
            // one.
            if (c.irq != 2)
                params.push_back("/I" + std::to_string(c.irq));
            // IRQ 5 gives vector 13, or 0Dh.
            const uint8_t vector = uint8_t(c.irq + 8);
            Started s;
            b.Run(
                [&] {
                    // Has to be set here, as start-up clears it before the body runs.
                    b.driver.debugMode = debug;
                    s.result = b.driver.MIDI_INIT(1);
                    s.screen = b.Screen();
                    // Checked while the interface is active; after the shutdown the handler is no
                    // longer installed.
                    EXPECT_EQ(b.machine.GetVector(vector), b.MpuHandler());
                    EXPECT_EQ(b.machine.bus().In(c.maskPort), c.maskAfter);
                    EXPECT_TRUE(static_cast<Mpu401*>(b.machine.card())->uartMode());
                    EXPECT_EQ(b.driver.activeMI, 1);
                    EXPECT_EQ(b.driver.Unread(), 0u); // start-up replies dropped
                    b.driver.MIDI_shutdown("");
                },
                params);
            EXPECT_TRUE(s.result);
            if (debug) {
                EXPECT_EQ(s.screen, c.diagnostics);
            } else {
                // Without debug mode a good start is silent, so only the switch's message is left,
                // if there was one.
                EXPECT_EQ(s.screen, c.irq == 2 ? Rows{} : Rows{c.diagnostics[0]});
            }
        }
    }
}

TEST(MpuStart, ReceivedBytesReachTheRingBufferInOrder)
{
    DriverBench b(Config(CpuClass::I386));
    std::vector<uint8_t> got;
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        // FEh is also the card's acknowledge byte, and F8h is a MIDI clock. Once the start is over
        // they are plain data and must come through.
        b.Push({0x90, 0x3C, 0x7F, 0xFE, 0xF8});
        // Getchar waits until a byte arrives, so no separate delivery step is needed, but the
        // count must match what was pushed or the loop would not end.
        while (got.size() < 5)
            got.push_back(b.driver.Getchar());
        b.driver.MIDI_shutdown("");
    });
    EXPECT_EQ(got, std::vector<uint8_t>({0x90, 0x3C, 0x7F, 0xFE, 0xF8}));
}

struct FaultCase {
    MpuFault fault;
    bool result;
    Rows screen;
};

TEST(MpuStart, EachFaultGivesItsMessagesAndLeavesTheInterfaceInactive)
{
    // Two faults are survived. An ignored first reset is cured by the second try, and a late
    // acknowledge is found by reading on: F8h is printed as wrong and FEh ends the search. The
    // others end the start with a message that tells which step failed.
    const std::array<FaultCase, 8> cases{{
        {MpuFault::NeverReady, false, {"MPU not becoming ready for command......"}},
        {MpuFault::IgnoreFirstReset, true, {"Trying MPU reset again....."}},
        {MpuFault::NoResetAck, false, {"Trying MPU reset again.....", "Still no response from MPU-401......"}},
        {MpuFault::WrongAck, false, {"Wrong response from MPU-401...MPU401 Not initialized"}},
        {MpuFault::LateAck, true, {"Wrong response from MPU-401... F8 FE"}},
        {MpuFault::BadVersion, false, {"Improper MPU version"}},
        {MpuFault::NoVersion, false, {"Improper MPU version"}},
        {MpuFault::NotReadyForUart, false, {"MPU didn't become ready for command!"}},
    }};
    for (const FaultCase& c : cases) {
        // The two classes keep the mask for IRQ 2 in different controllers, so putting it back is
        // checked at A1h and at 21h.
        for (CpuClass cpu : {CpuClass::I386, CpuClass::I8086}) {
            SCOPED_TRACE(::testing::Message() << "fault " << int(c.fault) << " cpu " << int(cpu));
            DriverBench b(Config(cpu, CardKind::Mpu401, 2, c.fault));
            const Routine original = b.machine.GetVector(0x0A);
            const uint16_t maskPort = cpu == CpuClass::I386 ? 0xA1 : 0x21;
            const uint8_t maskBefore = b.machine.bus().In(maskPort);
            Started s;
            uint8_t cursorX = 0;
            b.Run([&] {
                s.result = b.driver.MIDI_INIT(1);
                s.screen = b.Screen();
                cursorX = b.console.WhereX();
                // Checked before MIDI_shutdown, so the cleanup seen here is the work of MIDI_INIT
                // itself.
                if (!s.result) {
                    EXPECT_EQ(b.driver.activeMI, 0);
                    EXPECT_EQ(b.machine.GetVector(0x0A), original);
                    EXPECT_EQ(b.machine.bus().In(maskPort), maskBefore);
                }
                // Needed after the starts that succeed. After a failed one activeMI is 0 and the
                // call does nothing.
                b.driver.MIDI_shutdown("");
            });
            EXPECT_EQ(s.result, c.result);
            EXPECT_EQ(s.screen, c.screen);
            if (c.fault == MpuFault::LateAck) {
                EXPECT_EQ(cursorX, c.screen[0].size() + 1); // the line is left open
            }
        }
    }
}

} // namespace
} // namespace orvix::bench
