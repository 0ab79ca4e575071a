/*
 * Checks how the driver takes its settings from the command line and how it behaves at the edges
 * of a program's life. DriverBench::Run starts the driver with the given switches, runs the test
 * body and then goes through the exit chain, so driver fields set before Run show what start-up
 * overwrites, and the state after Run shows what the exit procedure did. Expected screens are
 * compared as whole rows, so an extra message fails a test just as a missing one does.
 */
#include <gtest/gtest.h>

#include <array>

#include "DriverBench.h"

namespace orvix::bench {
namespace {

using Rows = std::vector<std::string>;

// The mask goes with the IRQ as one bit in a byte, 1 shifted left by irq: IRQ 5 gives 20h and IRQ
// 7 gives 80h, while from IRQ 8 up the bit falls outside the byte and the mask is 0.
struct SwitchCase {
    std::vector<std::string> params;
    uint16_t port;
    uint8_t irq;
    uint8_t mask;
    std::string portText;
    Rows screen;
};

TEST(DriverConfig, SwitchesSetPortAndIrqAndSaySo)
{
    // The port text keeps at most four characters, so /P33012 becomes 3301. Text that is not
    // hexadecimal leaves the port at 330h, but an empty one sets it to 0. The IRQ is cut to a
    // byte, 258 to 2 and -1 to 255, and a word counts as 0. In the last row the messages come port
    // first although /I7 was given first.
    const std::array<SwitchCase, 11> cases{{
        {{}, 0x330, 2, 0x04, "", {}},
        {{"/P300"}, 0x300, 2, 0x04, "300", {"MIDI port set to address 300"}},
        {{"/P33012"}, 0x3301, 2, 0x04, "3301", {"MIDI port set to address 3301"}},
        {{"/P"}, 0x0000, 2, 0x04, "", {"MIDI port set to address"}},
        {{"-pXyz12"}, 0x330, 2, 0x04, "Xyz1", {"Error! Invalid MIDI port address: Xyz1"}},
        {{"/I5"}, 0x330, 5, 0x20, "", {"MIDI interrupt set to IRQ 5"}},
        {{"/I258"}, 0x330, 2, 0x04, "", {"MIDI interrupt set to IRQ 2"}},
        {{"/Ifive"}, 0x330, 0, 0x01, "", {"MIDI interrupt set to IRQ 0"}},
        {{"/I10"}, 0x330, 10, 0x00, "", {"MIDI interrupt set to IRQ 10"}},
        {{"/I-1"}, 0x330, 255, 0x00, "", {"MIDI interrupt set to IRQ 255"}},
        {{"/I7", "/P3e8"}, 0x3E8, 7, 0x80, "3e8", {"MIDI port set to address 3e8", "MIDI interrupt set to IRQ 7"}},
    }};
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.params.empty() ? std::string("no switches") : c.params[0]);
        DriverBench b(Config(CpuClass::I386, CardKind::None));
        // Set before Run on purpose: the check inside the body then proves that start-up clears
        // it. Tests that want diagnostics must therefore switch them on inside the body.
        b.driver.debugMode = true;
        b.Run(
            [&] {
                EXPECT_FALSE(b.driver.debugMode);
                EXPECT_EQ(b.driver.activeMI, 0);
            },
            c.params);
        EXPECT_EQ(b.driver.midiPort, c.port);
        // The status port follows the data port, so a changed port must move both: /P300 gives
        // 300h and 301h.
        EXPECT_EQ(b.driver.statusPort, uint16_t(c.port + 1));
        EXPECT_EQ(b.driver.midiIRQ, c.irq);
        EXPECT_EQ(b.driver.irqMask, c.mask);
        EXPECT_EQ(b.driver.portText.view(), c.portText);
        EXPECT_EQ(b.Screen(), c.screen);
    }
}

TEST(DriverConfig, OnlyAn80386OrLaterIsAtClass)
{
    // The 80286 falls on the XT side here, which decides later which interrupt controller the
    // driver programs for IRQ 2.
    const std::array<std::pair<CpuClass, bool>, 4> classes{{
        {CpuClass::I8086, false}, {CpuClass::I186, false}, {CpuClass::I286, false}, {CpuClass::I386, true}}};
    for (const auto& [cpu, at] : classes) {
        DriverBench b(Config(cpu, CardKind::None));
        b.Run([] {});
        EXPECT_EQ(b.driver.cpuClass, uint8_t(cpu));
        EXPECT_EQ(b.driver.atClass, at);
    }
}

TEST(DriverConfig, InitOfAnUnknownKindTouchesNoHardwareAndEmptiesTheBuffer)
{
    DriverBench b(Config(CpuClass::I386));
    std::vector<Access> log;
    PortTap tap(*b.machine.card(), log);
    // Starts as true so that only the call itself can make it false.
    bool result = true;
    b.Run([&] {
        // The tap goes in after start-up and comes out before the exit procedure runs, so the log
        // holds nothing but what MIDI_INIT(3) did.
        b.machine.bus().Attach(0x330, 0x331, tap);
        // Unequal indexes stand for unread bytes; both must come back as 0, even though the call
        // fails.
        b.driver.inHead = 7;
        b.driver.inTail = 3;
        result = b.driver.MIDI_INIT(3);
        EXPECT_EQ(b.driver.inHead, 0);
        EXPECT_EQ(b.driver.inTail, 0);
        b.machine.bus().Detach(tap);
    });
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(b.driver.activeMI, 0);
}

// An exit procedure installed before the driver's.
struct EarlierExit {
    std::vector<std::string>* log;
    void Run() { log->push_back("earlier"); }
};

TEST(DriverConfig, ExitWithoutAnInterfaceOnlyResetsColoursAndReturnsTheCursor)
{
    DriverBench b(Config(CpuClass::I386));
    std::vector<std::string> log;
    EarlierExit earlier{&log};
    // Must be installed before Run, whose start-up puts the driver's own procedure in front of it.
    // The routine refers to the local object, which therefore has to outlive Run.
    b.machine.SetExitProc(MakeRoutine<EarlierExit, &EarlierExit::Run>(&earlier));
    b.Run([&] {
        // Yellow on blue, so that the attribute 07h after the exit can only come from the reset.
        b.console.SetForeground(14);
        b.console.SetBackground(1);
        b.console.WriteText("left open");
    });
    EXPECT_EQ(b.Screen(), Rows({"left open"}));
    EXPECT_EQ(b.console.currentAttr, 0x07);
    EXPECT_EQ(b.console.WhereX(), 1); // a carriage return, no line feed
    EXPECT_EQ(b.console.WhereY(), 1);
    EXPECT_EQ(log, std::vector<std::string>({"earlier"})); // the chain goes on
    // Nothing is left installed once the chain has run to its end.
    EXPECT_FALSE(b.machine.ExitProc());
}

TEST(DriverConfig, ExitShutsDownAnInterfaceStillActiveAtAnyEnd)
{
    // Code 0 lets the body return normally and 255 leaves it through Halt; the exit procedure must
    // do the same work in both cases.
    for (int exitCode : {0, 255}) {
        SCOPED_TRACE(exitCode);
        DriverBench b(Config(CpuClass::I386));
        // Vector 0Ah belongs to the default IRQ 2, as hardware interrupts 0 to 7 start at vector
        // 8.
        const Routine original = b.machine.GetVector(0x0A);
        const int code = b.Run([&] {
            ASSERT_TRUE(b.driver.MIDI_INIT(1));
            if (exitCode != 0)
                b.machine.Halt(uint8_t(exitCode));
        });
        EXPECT_EQ(code, exitCode);
        EXPECT_EQ(b.Screen(), Rows({"MIDI Shutdown...(...Called from Exit Procedure)"}));
        EXPECT_EQ(b.Attr(1, 1), 0x4F); // white on red
        EXPECT_EQ(b.console.currentAttr, 0x07);
        EXPECT_EQ(b.console.WhereX(), 1);
        EXPECT_EQ(b.driver.activeMI, 0);
        EXPECT_EQ(b.machine.GetVector(0x0A), original);
        // On an 80386 the driver masks IRQ 2 at the slave controller, whose mask register is at
        // A1h; bit 2 must be set again.
        EXPECT_EQ(b.machine.bus().In(0xA1) & 0x04, 0x04);
        EXPECT_FALSE(static_cast<Mpu401*>(b.machine.card())->uartMode());
    }
}

} // namespace
} // namespace orvix::bench
