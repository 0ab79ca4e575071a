/*
 * Runs DetectCpu on a simulated machine of each listed CPU class and checks the code it returns, 0
 * for an 8086 up to 3 for a 386. The probe has to leave the flags and the interrupt state
 * unchanged, so both are compared with a snapshot taken just before it.
 */
#include "util/Cpu.h"

#include <gtest/gtest.h>

#include "pc/Machine.h"

namespace orvix {
namespace {

MachineConfig WithCpu(CpuClass cpu)
{
    MachineConfig config;
    config.cpu = cpu;
    return config;
}

TEST(DetectCpu, TellsEachClassAndLeavesTheFlagsAsFound)
{
    struct Row {
        CpuClass cpu;
        uint8_t expected;
    };
    const Row rows[] = {
        {CpuClass::I8086, 0},
        {CpuClass::I186, 1},
        {CpuClass::I286, 2},
        {CpuClass::I386, 3},
    };
    // Interrupts on and off, with carry, direction and (on a 386) IOPL set.
    const uint16_t initialFlags[] = {0x0000, kInterruptFlag, 0x0401 | kInterruptFlag, 0x3201, 0x7FD5};
    for (const Row& row : rows) {
        for (uint16_t initial : initialFlags) {
            Machine machine(WithCpu(row.cpu));
            machine.SetFlags(initial);
            // Read back instead of reusing `initial`, so the comparison is with what this CPU
            // class really holds after SetFlags.
            const uint16_t before = machine.GetFlags();
            const bool interruptsBefore = machine.interruptsEnabled();

            EXPECT_EQ(DetectCpu(machine), row.expected) << int(row.cpu);
            EXPECT_EQ(machine.GetFlags(), before) << int(row.cpu) << " flags " << initial;
            EXPECT_EQ(machine.interruptsEnabled(), interruptsBefore) << int(row.cpu);
            // Asked again, the answer is the same.
            EXPECT_EQ(DetectCpu(machine), row.expected) << int(row.cpu);
        }
    }
}

} // namespace
} // namespace orvix
