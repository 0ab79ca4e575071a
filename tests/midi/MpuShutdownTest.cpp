/*
 * Checks how an active MPU-401 is shut down: the card is reset, leftover input is drained, the
 * line is masked, the vector is restored and activeMI goes back to 0. The tests start with a real
 * card model, because MIDI_INIT must succeed first, and some then lay a scripted device over its
 * ports to give answers a working card would not. Shutdown must come to an end whatever the card
 * answers, so its waits are bounded, and the access counts pin those bounds.
 */
#include <gtest/gtest.h>

#include "DriverBench.h"

namespace orvix::bench {
namespace {

using Rows = std::vector<std::string>;

TEST(MpuShutdown, ResetsMasksRestoresAndASecondCallDoesNothing)
{
    DriverBench b(Config(CpuClass::I386));
    const Routine original = b.machine.GetVector(0x0A);
    std::vector<Access> log;
    PortTap tap(*b.machine.card(), log);
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        // Switched on only after the start, so the screen holds the shutdown's lines alone.
        b.driver.debugMode = true;
        b.driver.MIDI_shutdown("first");
        EXPECT_EQ(b.driver.activeMI, 0);
        EXPECT_EQ(b.machine.GetVector(0x0A), original);
        EXPECT_EQ(b.machine.bus().In(0xA1), 0xBD);
        EXPECT_FALSE(static_cast<Mpu401*>(b.machine.card())->uartMode());
        EXPECT_EQ(b.Attr(1, 1), 0x4F);

        const Rows before = b.Screen();
        // Attached between the two calls, so the empty log speaks for the second one: with
        // activeMI at 0 it neither touches the card nor writes its reason.
        b.machine.bus().Attach(0x330, 0x331, tap);
        b.driver.MIDI_shutdown("second");
        b.machine.bus().Detach(tap);
        EXPECT_EQ(b.Screen(), before);
    });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(b.Screen(), Rows({"MIDI Shutdown...(first) Any data left in MPU input buffer:",
                                "AT class system detected: using Slave 8259 PIC for IRQ2", "MPU interrupts OFF"}));
}

TEST(MpuShutdown, WithoutAReasonItWritesNothing)
{
    DriverBench b(Config(CpuClass::I8086));
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.driver.MIDI_shutdown("");
        EXPECT_EQ(b.driver.activeMI, 0);
        EXPECT_EQ(b.machine.bus().In(0x21), 0xBC);
    });
    EXPECT_EQ(b.Screen(), Rows{});
}

TEST(MpuShutdown, TheDrainStopsAfter20Bytes)
{
    DriverBench b(Config(CpuClass::I386));
    int dataReads = 0;
    // A card that always has another byte waiting and is always ready.
    FixedPorts stuck([&](uint16_t port) -> uint8_t {
        // Status 00h has bits 6 and 7 clear, which means ready for a command and a byte waiting,
        // so the drain would never see the end of the input.
        if (port == 0x331)
            return 0x00;
        // Counting up from A0h makes the printed values show which reads were made and in what
        // order.
        return uint8_t(0xA0 + dataReads++);
    });
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.machine.bus().Attach(0x330, 0x331, stuck);
        b.driver.debugMode = true;
        b.driver.MIDI_shutdown("");
        b.machine.bus().Detach(stuck);
    });
    EXPECT_EQ(dataReads, 20);
    EXPECT_EQ(stuck.writes, std::vector<Access>({{true, 0x331, 0xFF}}));
    // 80 columns: the line wraps.
    EXPECT_EQ(b.Row(1), "Any data left in MPU input buffer: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE");
    // The text before the bytes takes 35 columns and each byte 3, so 15 bytes fill the 80 columns
    // and the remaining 5 of the 20 land here.
    EXPECT_EQ(b.Row(2), "AF B0 B1 B2 B3");
    EXPECT_EQ(b.driver.activeMI, 0);
}

TEST(MpuShutdown, ACardNeverReadyIsStillReset)
{
    DriverBench b(Config(CpuClass::I386));
    // C0h has both status bits set: never ready for a command, and no byte to drain. The wait
    // gives up, and the reset FFh is written all the same.
    FixedPorts busy([](uint16_t) -> uint8_t { return 0xC0; });
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.machine.bus().Attach(0x330, 0x331, busy);
        b.driver.MIDI_shutdown("");
        b.machine.bus().Detach(busy);
    });
    EXPECT_EQ(busy.reads, 10001 + 1); // the ready wait, then one drain test
    EXPECT_EQ(busy.writes, std::vector<Access>({{true, 0x331, 0xFF}}));
    EXPECT_EQ(b.driver.activeMI, 0);
}

} // namespace
} // namespace orvix::bench
