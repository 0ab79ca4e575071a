/*
 * Checks which interrupt controller register the driver changes, and which bits, when it opens and
 * closes its interrupt line. Some tests call MPU_int and VRK_int directly with activeMI and
 * activeMask set by hand, others go through MIDI_INIT and MIDI_shutdown. A set bit in a mask
 * register closes a line, so unmasking clears the driver's bit and masking sets it. Port taps log
 * the accesses where it matters that a register was left alone, and elsewhere the register values
 * before and after are compared.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "DriverBench.h"

namespace orvix::bench {
namespace {

using Rows = std::vector<std::string>;

// A snapshot of the whole table, so that a test can show that no vector changed, and not just the
// one it expects to be used.
std::array<Routine, 256> Vectors(Machine& machine)
{
    std::array<Routine, 256> vectors;
    for (int v = 0; v < 256; ++v)
        vectors[std::size_t(v)] = machine.GetVector(uint8_t(v));
    return vectors;
}

TEST(IrqMasking, ACallForTheWrongInterfaceOnlyWritesItsError)
{
    DriverBench b(Config(CpuClass::I386, CardKind::None));
    std::vector<Access> log;
    // Both taps write to one log, so a single check for emptiness covers both controllers.
    PortTap master(b.machine.master(), log);
    PortTap slave(*b.machine.slave(), log);
    b.Run([&] {
        b.machine.bus().Attach(0x20, 0x21, master);
        b.machine.bus().Attach(0xA0, 0xA1, slave);
        b.driver.debugMode = true;
        // The combinations are the other interface active, in both directions, and then none
        // active. The on or off argument makes no difference to the refusal.
        b.driver.activeMI = 2;
        b.driver.MPU_int(true);
        b.driver.activeMI = 1;
        b.driver.VRK_int(false);
        b.driver.activeMI = 0;
        b.driver.MPU_int(false);
        b.driver.VRK_int(true);
        b.machine.bus().Detach(master);
        b.machine.bus().Detach(slave);
    });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(b.Screen(), Rows({"Error: MPU_int called without activeMI=MPU", "Error: VRK_int called without activeMI=VRK",
                                "Error: MPU_int called without activeMI=MPU",
                                "Error: VRK_int called without activeMI=VRK"}));
}

struct MaskCase {
    CpuClass cpu;
    uint8_t irq;
    uint16_t port;
};

TEST(IrqMasking, TheMaskRegisterFollowsClassAndIrq)
{
    // Only an 80386 with IRQ 2 goes to the slave at A1h. The same machine with IRQ 5 uses the
    // master at 21h, and so do the lower CPU classes with IRQ 2, 5 or 7.
    const std::array<MaskCase, 5> cases{{
        {CpuClass::I386, 2, 0xA1},
        {CpuClass::I386, 5, 0x21},
        {CpuClass::I286, 5, 0x21},
        {CpuClass::I8086, 2, 0x21},
        {CpuClass::I186, 7, 0x21},
    }};
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cpu " << int(c.cpu) << " irq " << int(c.irq));
        DriverBench b(Config(c.cpu, CardKind::None));
        std::vector<Access> log;
        // Machines without a slave controller still get something at A0h and A1h, so that a stray
        // access there would be logged. It reads as FFh.
        FixedPorts noSlave([](uint16_t) -> uint8_t { return 0xFF; });
        PortTap master(b.machine.master(), log);
        PortTap slave(b.machine.slave() ? static_cast<IoDevice&>(*b.machine.slave()) : noSlave, log);
        b.Run(
            [&] {
                b.machine.bus().Attach(0x20, 0x21, master);
                b.machine.bus().Attach(0xA0, 0xA1, slave);
                // MIDI_INIT is not run here, so the state it would leave has to be set by hand:
                // without activeMI at 1 MPU_int only writes its error, and the mask bit is taken
                // from activeMask.
                b.driver.activeMI = 1;
                b.driver.activeMask = b.driver.irqMask;
                b.driver.MPU_int(true);
                const uint8_t unmasked = b.machine.bus().In(c.port);
                EXPECT_EQ(unmasked & b.driver.irqMask, 0);
                b.driver.MPU_int(false);
                // Masking must add the driver's own bit and keep the other lines as they were.
                EXPECT_EQ(b.machine.bus().In(c.port), unmasked | b.driver.irqMask);
                b.machine.bus().Detach(master);
                b.machine.bus().Detach(slave);
            },
            {"/I" + std::to_string(c.irq)});
        // Repeated accesses collapse into one entry, so the set equals the expected port only if
        // neither call read or wrote another controller register. For IRQ 5 on an 80386 that
        // leaves just 21h.
        std::set<uint16_t> ports;
        for (const Access& a : log)
            ports.insert(a.port);
        EXPECT_EQ(ports, std::set<uint16_t>({c.port}));
    }
}

TEST(IrqMasking, ALineAlreadyUnmaskedDrawsTheNoteInLightRed)
{
    DriverBench b(Config(CpuClass::I386));
    b.Run([&] {
        // B9h has bit 2 clear, which is the line for IRQ 2 at the slave. The driver then finds
        // nothing to unmask, writes its note, and the start still succeeds.
        b.machine.PortOut(0xA1, 0xB9);
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        EXPECT_EQ(b.machine.bus().In(0xA1), 0xB9);
        // Light red is for the note only; the colour must be back to normal for whatever is
        // written next.
        EXPECT_EQ(b.console.currentAttr, b.console.normalAttr);
        b.driver.MIDI_shutdown("");
    });
    EXPECT_EQ(b.Screen(), Rows({"Note: Interrupts already unmasked at MPU's level!"}));
    EXPECT_EQ(b.Attr(1, 1), 0x0C);
}

// An 80286 counts as XT class, so IRQ 2 is masked at the master, where input
// 2 is the slave controller's cascade. Shutdown leaves that bit alone on any
// 80286 with a slave controller, whatever its machine-id byte; an XT, with
// no slave, has it masked.
TEST(IrqMasking, OnAn80286ShutdownKeepsTheCascadeOpen)
{
    struct Case {
        const char* name;
        CpuClass cpu;
        DisplayKind display;
        uint8_t masterAfter;
    };
    // B8h has bit 2 clear and BCh has it set. The display kinds differ only to give the 80286
    // machines different id bytes, and the result must not depend on them.
    const Case cases[] = {
        {"80286, AT id FCh", CpuClass::I286, DisplayKind::Vga, 0xB8},
        {"80286, MCGA id FAh", CpuClass::I286, DisplayKind::Mcga, 0xB8},
        {"80286, PCjr id FDh", CpuClass::I286, DisplayKind::Pcjr, 0xB8},
        {"8086, no slave", CpuClass::I8086, DisplayKind::Mcga, 0xBC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineConfig config = Config(c.cpu);
        config.display = DisplayProfile::For(c.display);
        DriverBench b(config);
        b.Run([&] {
            b.driver.debugMode = true;
            ASSERT_TRUE(b.driver.MIDI_INIT(1)); // on an 80286 the card's IRQ 2 arrives as IRQ 9
            b.driver.MIDI_shutdown("");
        });
        EXPECT_EQ(b.machine.bus().In(0x21), c.masterAfter);
        const Rows screen = b.Screen();
        // Stops the test before the index below could run past the end. Row 3 follows the two
        // Executing lines and the one about the installed vectors.
        ASSERT_GE(screen.size(), 5u);
        EXPECT_EQ(screen[3], "XT class system detected: using Master 8259 PIC");
        EXPECT_EQ(screen.back(), "MPU interrupts OFF");
    }
    // A second machine, without diagnostics, checks the other controller: BDh has bit 1 clear, so
    // the slave's line for IRQ 9 is still open after shutdown.
    DriverBench at(Config(CpuClass::I286));
    at.Run([&] {
        ASSERT_TRUE(at.driver.MIDI_INIT(1));
        at.driver.MIDI_shutdown("");
    });
    EXPECT_EQ(at.machine.bus().In(0xA1), 0xBD);
}

TEST(IrqMasking, TimerAndKeyboardLinesStayUnmaskedAfterShutdown)
{
    // The masks for IRQ 0 and 1 are 01h and 02h. BCh has both bits clear, so shutdown does not
    // close the line although the interface was using it.
    for (uint8_t irq : {0, 1}) {
        SCOPED_TRACE(int(irq));
        DriverBench b(Config(CpuClass::I8086, CardKind::Mpu401, irq));
        b.Run(
            [&] {
                ASSERT_TRUE(b.driver.MIDI_INIT(1));
                b.driver.MIDI_shutdown("");
            },
            {"/I" + std::to_string(irq)});
        EXPECT_EQ(b.machine.bus().In(0x21), 0xBC);
    }
}

struct HighIrqCase {
    CpuClass cpu;
    uint8_t cardIrq;
    std::string param;
    uint8_t vector;
};

TEST(IrqMasking, IrqsAbove7UnmaskNothingAndLeaveTheMachineAsItWas)
{
    // The vector is the IRQ plus 8, cut to a byte: 10 gives 12h, 15 gives 17h, and 255 gives 263,
    // which wraps to 07h.
    const std::array<HighIrqCase, 4> cases{{
        {CpuClass::I386, 10, "/I10", 0x12},
        {CpuClass::I8086, 10, "/I10", 0x12},
        {CpuClass::I386, 2, "/I15", 0x17},
        {CpuClass::I386, 2, "/I255", 0x07},
    }};
    for (const HighIrqCase& c : cases) {
        SCOPED_TRACE(c.param);
        DriverBench b(Config(c.cpu, CardKind::Mpu401, c.cardIrq));
        // Taken before Run, so the comparison afterwards covers start-up, the failed start and the
        // exit together.
        const auto vectors = Vectors(b.machine);
        const uint8_t master = b.machine.bus().In(0x21);
        const uint8_t slave = b.machine.bus().In(0xA1);
        bool result = true;
        b.Run(
            [&] {
                result = b.driver.MIDI_INIT(1);
                // A mask of 0 has no bit to clear. Testing the register against it also gives 0,
                // which reads as already unmasked, hence the note on the screen, and the reset
                // then gets no reply.
                EXPECT_EQ(b.driver.irqMask, 0);
                EXPECT_EQ(b.driver.activeVector, c.vector);
            },
            {c.param});
        EXPECT_FALSE(result);
        EXPECT_EQ(b.driver.activeMI, 0);
        EXPECT_TRUE(Vectors(b.machine) == vectors);
        EXPECT_EQ(b.machine.bus().In(0x21), master);
        EXPECT_EQ(b.machine.bus().In(0xA1), slave);
        // Drops the /I and leaves the number as typed.
        const std::string irqText = c.param.substr(2);
        EXPECT_EQ(b.Screen(), Rows({"MIDI interrupt set to IRQ " + irqText,
                                    "Note: Interrupts already unmasked at MPU's level!", "Trying MPU reset again.....",
                                    "Still no response from MPU-401......"}));
    }
}

} // namespace
} // namespace orvix::bench
