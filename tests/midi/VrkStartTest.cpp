/*
 * Checks the start and shutdown of the second interface, MIDI_INIT(2), which sits at ports 3E8h
 * and 3E9h. The start resets the ACIA, programs it, tests its status register for presence, and
 * only then installs the handler and opens the line. Its vector 0Dh and mask 20h at the master
 * controller are fixed, unlike those of the MPU-401. Port logs pin the exact order of accesses,
 * and screens and register values cover the rest.
 */
#include <gtest/gtest.h>

#include <array>

#include "DriverBench.h"
#include "pc/VrkCard.h"

namespace orvix::bench {
namespace {

using Rows = std::vector<std::string>;

TEST(VrkStart, FoundWhenTheMpu401IsMissing)
{
    // One transcript of two starts. The MPU-401 attempt opens its line at the slave, BDh to B9h,
    // gets no answer and closes it again; the second start then opens bit 5 at the master, B8h to
    // 98h.
    const Rows diagnostics{
        "Executing MIDI_INIT....",
        "Executing MPU_initialize....",
        "MPU interrupt vectors installed",
        "AT class system detected: using Slave 8259 PIC for IRQ2",
        "Original IMR = $BD",
        "MPU interrupts on: mask= $04",
        "IMR now = $B9",
        "MPU not becoming ready for command......", // nothing answers at 331h
        "AT class system detected: using Slave 8259 PIC for IRQ2",
        "MPU interrupts OFF",
        "Executing MIDI_INIT....",
        "Executing VRK_initialize....",
        "port status register reads 02",
        "VRK interrupt vectors installed",
        "Original IMR = $B8",
        "VRK interrupts on: mask= $20",
        "IMR now = $98",
    };
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        DriverBench b(Config(CpuClass::I386, CardKind::Vrk));
        const Routine original = b.machine.GetVector(0x0A);
        Rows screen;
        b.Run([&] {
            b.driver.debugMode = debug;
            EXPECT_FALSE(b.driver.MIDI_INIT(1));
            // The failed first start must have given its vector back before the second one begins.
            EXPECT_EQ(b.machine.GetVector(0x0A), original);
            EXPECT_TRUE(b.driver.MIDI_INIT(2));
            screen = b.Screen();
            EXPECT_EQ(b.driver.activeMI, 2);
            EXPECT_EQ(b.machine.GetVector(0x0D), b.VrkHandler());
            EXPECT_EQ(b.machine.bus().In(0x21), 0x98);
            // The slave's mask is back at its original value, so the failed attempt left no open
            // line behind.
            EXPECT_EQ(b.machine.bus().In(0xA1), 0xBD);
            b.driver.MIDI_shutdown("");
        });
        // Without debug mode only the MPU-401's failure is reported, and the start that succeeds
        // says nothing.
        EXPECT_EQ(screen, debug ? diagnostics : Rows{diagnostics[7]});
    }
}

TEST(VrkStart, PresenceTestIgnoresOnlyReceiveFullAndInterruptRequest)
{
    // Bits 0 and 7 are left out, and the rest must equal 02h: 82h and 03h both reduce to 02h and
    // pass, while 22h stays 22h and FFh becomes 7Eh.
    const std::array<std::pair<uint8_t, bool>, 7> statuses{{
        {0x02, true}, {0x03, true}, {0x82, true}, {0x00, false}, {0x06, false}, {0x22, false}, {0xFF, false}}};
    for (const auto& [status, present] : statuses) {
        SCOPED_TRACE(int(status));
        DriverBench b(Config(CpuClass::I386, CardKind::None));
        // The status is copied in by name because a C++17 lambda cannot capture a structured
        // binding directly.
        FixedPorts acia([s = status](uint16_t port) -> uint8_t { return port == 0x3E8 ? s : 0x00; });
        const Routine original = b.machine.GetVector(0x0D);
        // Starts as the opposite of the expected result, so a call that left it unchanged would
        // fail the test.
        bool result = !present;
        Rows screen;
        b.Run([&, p = present] {
            b.machine.bus().Attach(0x3E8, 0x3E9, acia);
            result = b.driver.MIDI_INIT(2);
            screen = b.Screen();
            EXPECT_EQ(b.driver.activeMI, p ? 2 : 0);
            EXPECT_EQ(b.machine.GetVector(0x0D) == original, !p);
            // An absent card is found out before the line is opened, so the mask stays at B8h and
            // the vector at its original.
            EXPECT_EQ(b.machine.bus().In(0x21), p ? 0x98 : 0xB8);
            b.driver.MIDI_shutdown("");
        });
        EXPECT_EQ(result, present);
        EXPECT_EQ(screen, Rows{});
        // The ACIA needs its master reset, 03h, before the control byte 95h. Both are written even
        // when the presence test then fails.
        EXPECT_EQ(acia.writes[0], (Access{true, 0x3E8, 0x03}));
        EXPECT_EQ(acia.writes[1], (Access{true, 0x3E8, 0x95}));
    }
}

TEST(VrkStart, FixedVectorAndMaskWhateverThePortAndIrqSwitchesSay)
{
    DriverBench b(Config(CpuClass::I386, CardKind::Vrk));
    b.Run(
        [&] {
            ASSERT_TRUE(b.driver.MIDI_INIT(2));
            // For the MPU-401 the switch /I7 would give vector 15 and mask 80h; here 13 and 20h
            // must stand.
            EXPECT_EQ(b.driver.activeVector, 13);
            EXPECT_EQ(b.driver.activeMask, 0x20);
            EXPECT_EQ(b.machine.GetVector(0x0D), b.VrkHandler());
            EXPECT_EQ(b.machine.bus().In(0x21), 0x98);
            b.driver.MIDI_shutdown("");
        },
        {"/P300", "/I7"});
}

TEST(VrkStart, ShutdownMasksAndRestoresButLeavesTheAciaProgrammed)
{
    DriverBench b(Config(CpuClass::I8086, CardKind::Vrk));
    const Routine original = b.machine.GetVector(0x0D);
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(2));
        // Set after the start, so the screen shows only what the shutdown writes.
        b.driver.debugMode = true;
        b.driver.MIDI_shutdown("bye");
        EXPECT_EQ(b.driver.activeMI, 0);
    });
    EXPECT_EQ(b.machine.GetVector(0x0D), original);
    EXPECT_EQ(b.machine.bus().In(0x21), 0xBC);
    // The control register still holds 95h, so this shutdown does not reset the card as the
    // MPU-401's does; it only closes the line and restores the vector.
    EXPECT_EQ(static_cast<VrkCard*>(b.machine.card())->control(), 0x95);
    EXPECT_EQ(b.Screen(), Rows({"MIDI Shutdown...(bye) VRK interrupts OFF"}));
}

TEST(VrkStart, UnmaskingReadsTheDataRegisterOnceBeforeReadingTheMaskBack)
{
    DriverBench b(Config(CpuClass::I386, CardKind::Vrk));
    // Both taps share one log, which is what makes the order between card and controller accesses
    // visible.
    std::vector<Access> log;
    PortTap master(b.machine.master(), log);
    PortTap card(*b.machine.card(), log);
    b.Run([&] {
        b.machine.bus().Attach(0x20, 0x21, master);
        b.machine.bus().Attach(0x3E8, 0x3E9, card);
        ASSERT_TRUE(b.driver.MIDI_INIT(2));
        // Taken off before the shutdown, as its accesses would otherwise follow the expected list
        // and break the exact match.
        b.machine.bus().Detach(master);
        b.machine.bus().Detach(card);
        b.driver.MIDI_shutdown("");
    });
    // An entry holds the write flag, the port and the value. After 98h opens the line, 3E9h is
    // read once before 21h is read back; the two earlier reads of 3E9h belong to the reset, before
    // 95h is written.
    const std::vector<Access> expected{
        {true, 0x3E8, 0x03},  {false, 0x3E9, 0x00}, {false, 0x3E9, 0x00}, {true, 0x3E8, 0x95},
        {false, 0x3E8, 0x02}, {false, 0x21, 0xB8},  {false, 0x21, 0xB8},  {true, 0x21, 0x98},
        {false, 0x3E9, 0x00}, {false, 0x21, 0x98},
    };
    EXPECT_EQ(log, expected);
}

TEST(VrkStart, ALineAlreadyUnmaskedDrawsTheBellAndTheWarning)
{
    DriverBench b(Config(CpuClass::I386, CardKind::Vrk));
    b.Run([&] {
        // 98h has bit 5 clear, so the line is open before the start. The driver warns, leaves the
        // mask as it is and goes on.
        b.machine.PortOut(0x21, 0x98);
        ASSERT_TRUE(b.driver.MIDI_INIT(2));
        EXPECT_EQ(b.machine.bus().In(0x21), 0x98);
        b.driver.MIDI_shutdown("");
    });
    // The bell is counted by the machine and leaves nothing in the screen row.
    EXPECT_EQ(b.machine.bells(), 1u);
    EXPECT_EQ(b.Screen(), Rows({"WARNING! Interrupts already unmasked at VRK's level!"}));
}

} // namespace
} // namespace orvix::bench
