/*
 * Checks the modelled PC from the outside: port bus, memory map, interrupt controllers, exit
 * chain, parameters, keyboard and flag register. Many tests build a Machine of a chosen processor
 * class, drive it through the calls a program would use and read the result back; the bus and a
 * single controller are also tried alone. In the interrupt tests a handler goes into a vector, a
 * line is raised, and the request waits for a window: interrupts being enabled, or a port access
 * while they are. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "pc/Machine.h"
#include "platform/ExitCodes.h"

namespace orvix {
namespace {

// Fits no card unless asked, so that card ports such as 330h stay unanswered and the tests alone
// raise the interrupt lines.
MachineConfig Config(CpuClass cpu, CardKind card = CardKind::None)
{
    MachineConfig config;
    config.cpu = cpu;
    config.card = card;
    return config;
}

// An interrupt handler that counts its calls and acknowledges the master.
struct CountingHandler {
    Machine* machine;
    int calls = 0;
    bool sawInterruptsEnabled = false;
    bool acknowledge = true;
    void Enter()
    {
        ++calls;
        sawInterruptsEnabled = machine->interruptsEnabled();
        // 20h written to port 20h is the 8259's non-specific end of interrupt. Without it the
        // input stays in service and blocks itself and the lower ones, which is what clearing this
        // switch is for.
        if (acknowledge)
            machine->PortOut(0x20, 0x20);
    }
    // The routine is bound to this object, so the handler must stay in place for as long as a
    // vector can call it.
    Routine routine() { return MakeRoutine<CountingHandler, &CountingHandler::Enter>(this); }
};

TEST(IoBus, UnansweredPortsReadFFAndIgnoreWrites)
{
    Machine machine(Config(CpuClass::I8086));
    for (uint16_t port : {0x0000, 0x0330, 0x0331, 0x03E8, 0x00A0, 0x00A1, 0xFFFF}) {
        // The write comes first, so a port that kept the 12h would show it in the read.
        machine.PortOut(port, 0x12);
        EXPECT_EQ(machine.PortIn(port), 0xFF) << "port " << port;
    }
}

// A device that answers every port with its own value and keeps what it
// was sent; attached by its own type or through IoDevice.
struct PortDevice : IoDevice {
    explicit PortDevice(uint8_t v) : value(v) {}
    uint8_t In(uint16_t) override { return value; }
    void Out(uint16_t port, uint8_t v) override { writes.push_back({port, v}); }
    uint8_t value;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};
// Being final, its calls can be bound at compile time when it is attached by its own type, which
// covers the other way of reaching a device.
struct FinalPortDevice final : PortDevice {
    using PortDevice::PortDevice;
};

TEST(IoBus, TheLatestClaimAnswersAndDetachGivesThePortsBack)
{
    IoBus bus;
    // Before any claim every port is nobody's.
    bus.Out(0x300, 0x01);
    EXPECT_EQ(bus.In(0x300), 0xFF);
    FinalPortDevice wide(0x11);
    PortDevice narrow(0x22);
    // Both ends of a range belong to the claim, so this one covers 300h to 30Fh. The last argument
    // is the tag; a claim made without one reads back as 0.
    bus.Attach(0x300, 0x30F, wide, 7);
    bus.Attach(0x308, 0x309, static_cast<IoDevice&>(narrow)); // called through its vtable
    // A tag belongs to its claim: where a later claim answers, so does its tag.
    EXPECT_EQ(bus.TagAt(0x300), 7);
    EXPECT_EQ(bus.DeviceAt(0x300), &wide);
    EXPECT_EQ(bus.TagAt(0x308), 0);
    EXPECT_EQ(bus.DeviceAt(0x308), &narrow);
    EXPECT_EQ(bus.TagAt(0x310), 0);
    // Ports on both sides of each edge: 307h and 30Ah still reach the wide device around the
    // narrow claim, while 2FFh and 310h lie just outside everything.
    const std::vector<std::pair<uint16_t, uint8_t>> reads = {
        {0x2FF, 0xFF}, {0x300, 0x11}, {0x307, 0x11}, {0x308, 0x22}, {0x309, 0x22}, {0x30A, 0x11}, {0x30F, 0x11},
        {0x310, 0xFF}};
    for (const auto& [port, value] : reads)
        EXPECT_EQ(bus.In(port), value) << "port " << port;
    bus.Out(0x308, 0x05);
    bus.Out(0x300, 0x06);
    bus.Out(0x310, 0x07); // nobody's
    EXPECT_EQ(narrow.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x308, 0x05}}));
    EXPECT_EQ(wide.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x300, 0x06}}));
    // Removing the later claim uncovers the earlier one, device and tag together, rather than
    // leaving a hole at 308h.
    bus.Detach(narrow);
    EXPECT_EQ(bus.In(0x308), 0x11);
    EXPECT_EQ(bus.TagAt(0x308), 7);
    bus.Detach(wide);
    EXPECT_FALSE(bus.Claimed(0x300));
    EXPECT_EQ(bus.In(0x300), 0xFF);
}

TEST(Memory, OutsideModelledMemoryReadsFFAndWritesNothing)
{
    Machine machine;
    machine.WriteMemory(0x1000, 0x0000, 0x55);
    EXPECT_EQ(machine.ReadMemory(0x1000, 0x0000), 0xFF);
    // The ROM id byte is read-only; video memory and the BIOS data area are RAM.
    const uint8_t id = machine.ReadMemory(0xF000, 0xFFFE);
    // id + 1 differs from id even when it wraps, so a write that got through could not go
    // unnoticed.
    machine.WriteMemory(0xF000, 0xFFFE, uint8_t(id + 1));
    EXPECT_EQ(machine.ReadMemory(0xF000, 0xFFFE), id);
    machine.WriteMemory(0xB800, 0x7FFF, 0x42);
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x7FFF), 0x42);
    // Past the end of colour video memory there is nothing.
    machine.WriteMemory(0xB800, 0x8000, 0x42);
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x8000), 0xFF);
    machine.WriteMemory(0x0040, 0x00FF, 0x42);
    EXPECT_EQ(machine.ReadMemory(0x0040, 0x00FF), 0x42);
}

TEST(InterruptControllers, BootMasksByMachineClass)
{
    Machine xt(Config(CpuClass::I186));
    // A set bit masks its input. BCh leaves inputs 0, 1 and 6 open; the AT's B8h also opens input
    // 2, the cascade, and BDh on the slave opens its inputs 1 and 6, which are IRQ 9 and IRQ 14.
    EXPECT_EQ(xt.PortIn(0x21), 0xBC);
    EXPECT_EQ(xt.PortIn(0xA1), 0xFF); // no slave on an XT
    Machine at(Config(CpuClass::I386));
    EXPECT_EQ(at.PortIn(0x21), 0xB8);
    EXPECT_EQ(at.PortIn(0xA1), 0xBD);
}

TEST(InterruptControllers, MaskedLineNeverInterruptsUnmaskedOneDoesAtNextWindow)
{
    Machine machine(Config(CpuClass::I8086));
    CountingHandler handler{&machine};
    // The master's vectors start at 08h, so IRQ 5 enters through 08h + 5 = 0Dh.
    machine.SetVector(0x0D, handler.routine());
    machine.SetIrq(5, true); // IRQ 5 is masked at boot (BCh)
    machine.EnableInterrupts();
    machine.PortIn(0x60);
    EXPECT_EQ(handler.calls, 0);

    machine.DisableInterrupts();
    // BCh & ~20h gives 9Ch, which opens input 5 and leaves the others alone. The request raised
    // while the input was masked is still pending, but has to wait for the interrupt flag.
    machine.PortOut(0x21, machine.PortIn(0x21) & ~0x20); // unmask, interrupts off
    EXPECT_EQ(handler.calls, 0);
    machine.EnableInterrupts(); // the next window
    EXPECT_EQ(handler.calls, 1);
    EXPECT_FALSE(handler.sawInterruptsEnabled);
    EXPECT_TRUE(machine.interruptsEnabled());
    EXPECT_EQ(machine.master().inService(), 0); // the handler's end of interrupt
    // A line held up raises no second request.
    machine.PortIn(0x60);
    EXPECT_EQ(handler.calls, 1);
}

TEST(InterruptControllers, NoEndOfInterruptBlocksTheLineUntilAcknowledged)
{
    Machine machine(Config(CpuClass::I8086));
    CountingHandler handler{&machine};
    handler.acknowledge = false;
    machine.SetVector(0x0D, handler.routine());
    machine.PortOut(0x21, 0xBC & ~0x20);
    machine.SetIrq(5, true);
    machine.EnableInterrupts();
    EXPECT_EQ(handler.calls, 1);
    // Dropping and raising the line makes a new request, since a line that merely stays up makes
    // none. It remains pending behind the in-service bit.
    machine.SetIrq(5, false);
    machine.SetIrq(5, true);
    machine.EnableInterrupts();
    EXPECT_EQ(handler.calls, 1); // still in service
    // The end of interrupt frees input 5, and this same port access is the window in which the
    // pending request is taken.
    machine.PortOut(0x20, 0x20);
    EXPECT_EQ(handler.calls, 2);
}

TEST(InterruptControllers, InterruptsNeverRunWhileDisabled)
{
    Machine machine(Config(CpuClass::I8086));
    CountingHandler handler{&machine};
    machine.SetVector(0x0D, handler.routine());
    // With every input unmasked, only the interrupt flag can hold the request back.
    machine.PortOut(0x21, 0x00);
    machine.DisableInterrupts();
    machine.SetIrq(5, true);
    machine.PortIn(0x60);
    machine.PortOut(0x61, 0);
    machine.KeyPressed();
    machine.KeyWaiting();
    machine.SetFlags(uint16_t(machine.GetFlags() & ~kInterruptFlag));
    EXPECT_EQ(handler.calls, 0);
    // Setting the flag through the flag register opens a window just as EnableInterrupts does.
    machine.SetFlags(uint16_t(machine.GetFlags() | kInterruptFlag));
    EXPECT_EQ(handler.calls, 1);
}

// On an AT a card's IRQ 2 is wired to slave input 1, so the request enters through vector 71h. The
// BIOS handler there acknowledges the slave and passes on to vector 0Ah, whose handler
// acknowledges the master.
TEST(InterruptControllers, AtCardOnIrq2ArrivesThroughIrq9AndVector0A)
{
    Machine machine(Config(CpuClass::I386));
    CountingHandler handler{&machine};
    machine.SetVector(0x0A, handler.routine());
    machine.SetIrq(2, true); // slave input 1 is unmasked at boot (BDh), cascade too
    machine.EnableInterrupts();
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(machine.master().inService(), 0);
    EXPECT_EQ(machine.slave()->inService(), 0); // acknowledged by the BIOS handler of 71h
}

// Records the vector it was entered for; ends no interrupt.
struct VectorLog {
    std::vector<int>* log;
    int vector;
    // With no end of interrupt the input entered stays in service, so lower ones cannot add
    // entries behind it.
    void Enter() { log->push_back(vector); }
    Routine routine() { return MakeRoutine<VectorLog, &VectorLog::Enter>(this); }
};

// A slave request against every state of the master's inputs that decides
// whether its cascade input may be taken (mask, in service, a request of
// its own above or below it), by the fixed-priority rule put plainly.
TEST(InterruptControllers, ASlaveRequestPassesTheCascadeOnlyWhenTheMasterWouldTakeIt)
{
    // Five in-service bits are enough: inputs 0 to 3 can block the requests used here, and input 4
    // shows that a lower one does not matter.
    for (int isr = 0; isr < 32; ++isr)
        for (const int imr : {0x00, 0x04, 0x08, 0x0C})
            for (const int own : {-1, 1, 3}) {
                Machine machine(Config(CpuClass::I386));
                std::vector<int> log;
                VectorLog slaveEntry{&log, 0x71}, ownEntry{&log, own < 0 ? 0 : 0x08 + own};
                machine.SetVector(0x71, slaveEntry.routine());
                if (own >= 0)
                    machine.SetVector(uint8_t(0x08 + own), ownEntry.routine());
                machine.PortOut(0x21, uint8_t(imr));
                // Acknowledge puts an input in service directly, with no request or handler needed
                // to get there.
                for (int i = 0; i < 8; ++i)
                    if (isr & (1 << i))
                        machine.master().Acknowledge(i);
                if (own >= 0)
                    machine.master().SetLine(own, true);
                machine.SetIrq(9, true);
                machine.EnableInterrupts();
                // The master's view of the requests: its own line, if any, plus input 2 raised by
                // the slave. With own 3 and imr 04h, (08h | 04h) & ~04h leaves 08h, so vector 0Bh
                // is expected.
                const int requests = ((own >= 0 ? 1 << own : 0) | 0x04) & ~imr;
                int expected = -1;
                // The walk ends at the first input in service, because that one blocks itself and
                // all below it. With isr 08h and no mask, input 2 is reached before the block and
                // 71h is expected.
                for (int i = 0; i < 8 && !(isr & (1 << i)); ++i)
                    if (requests & (1 << i)) {
                        expected = i == 2 ? 0x71 : 0x08 + i;
                        break;
                    }
                const int first = log.empty() ? -1 : log.front();
                ASSERT_EQ(first, expected) << "isr " << isr << " imr " << imr << " own " << own;
            }
}

// The master's cascade input raised on the master alone, the slave holding
// nothing: the master takes it as its own input, vector 0Ah.
TEST(InterruptControllers, TheCascadeInputRaisedAloneIsTheMastersOwn)
{
    Machine machine(Config(CpuClass::I386));
    std::vector<int> log;
    VectorLog entry{&log, 0x0A};
    machine.SetVector(0x0A, entry.routine());
    // Set on the master directly, past SetIrq, so that the slave has no request to supply a
    // vector.
    machine.master().SetLine(2, true);
    machine.EnableInterrupts();
    EXPECT_EQ(log, std::vector<int>{0x0A});
    EXPECT_EQ(machine.master().inService(), 0x04);
    EXPECT_EQ(machine.slave()->inService(), 0);
}

TEST(InterruptControllers, UnhookedVectorsAcknowledgeTheirController)
{
    Machine machine(Config(CpuClass::I386));
    machine.PortOut(0x21, 0x00);
    machine.PortOut(0xA1, 0x00);
    machine.SetIrq(5, true);
    machine.SetIrq(11, true);
    machine.EnableInterrupts();
    EXPECT_EQ(machine.master().inService(), 0);
    EXPECT_EQ(machine.slave()->inService(), 0);
    // 24h covers input 5 and the cascade input 2. Both requests are used up although the lines are
    // still raised.
    EXPECT_EQ(machine.master().requests() & 0x24, 0);
}

TEST(InterruptControllers, LinesAbove7GoNowhereOnAnXt)
{
    Machine machine(Config(CpuClass::I8086));
    machine.PortOut(0x21, 0x00);
    for (int irq = 8; irq < 20; ++irq)
        machine.SetIrq(irq, true);
    EXPECT_EQ(machine.master().requests(), 0);
}

// Priority, masking and the end of interrupt against the 8259's rule put
// plainly, for every request, in-service and mask pattern of one input
// bit's neighbours: input 0 wins; an input in service blocks itself and
// every lower one; a non-specific end of interrupt clears the highest in
// service.
TEST(InterruptControllers, PriorityAndEndOfInterruptFollowTheFixedOrderForEveryPattern)
{
    for (int isr = 0; isr < 256; ++isr)
        for (int irr = 0; irr < 256; ++irr)
            for (const int imr : {0x00, 0x5A, 0xFF - irr}) {
                InterruptController pic(0x08, uint8_t(imr));
                for (int i = 0; i < 8; ++i)
                    if (isr & (1 << i))
                        pic.Acknowledge(i);
                for (int i = 0; i < 8; ++i)
                    pic.SetLine(i, (irr >> i) & 1);
                int expected = -1;
                // With irr 28h and no mask, isr 10h gives input 3, but isr 04h stops the walk at
                // input 2 and gives -1.
                for (int i = 0; i < 8; ++i) {
                    if (isr & (1 << i))
                        break;
                    if ((irr & ~imr) & (1 << i)) {
                        expected = i;
                        break;
                    }
                }
                ASSERT_EQ(pic.PendingInput(), expected) << "isr " << isr << " irr " << irr << " imr " << imr;
                pic.Out(0x20, 0x20);
                // isr & (isr - 1) clears the lowest set bit, which is the highest priority: 14h
                // becomes 10h.
                ASSERT_EQ(pic.inService(), isr == 0 ? 0 : isr & (isr - 1)) << "isr " << isr;
            }
}

// --- Run time ----------------------------------------------------------------

struct ExitChain {
    Machine* machine;
    std::vector<std::string>* log;
    std::string name;
    Routine saved;
    void Run()
    {
        log->push_back(name);
        // The run time finds the next procedure through ExitProc, so each link puts back the one
        // it displaced. The first link puts back the empty routine, which ends the chain.
        machine->SetExitProc(saved);
    }
    void Install()
    {
        // The old routine is read before it is replaced; in the other order the link would save
        // itself and lose the earlier ones.
        saved = machine->ExitProc();
        machine->SetExitProc(MakeRoutine<ExitChain, &ExitChain::Run>(this));
    }
};

struct EndCase {
    const char* name;
    int expectedCode;
    void (*end)(Machine&);
};

TEST(RunTime, ExitProceduresRunOnceEachLatestFirstAtEveryEnd)
{
    const EndCase cases[] = {
        {"return", 0, [](Machine&) {}},
        {"halt", 7, [](Machine& m) { m.Halt(7); }},
        {"exception", exits::kInternalError, [](Machine&) { throw std::runtime_error("boom"); }},
        {"ctrl-c at the input status call", 255,
         [](Machine& m) {
             m.keyboard().Type(keys::kCtrlC);
             m.KeyWaiting();
         }},
        {"ctrl-break at the input status call", 255,
         [](Machine& m) {
             m.keyboard().Break();
             m.KeyWaiting();
         }},
    };
    for (const EndCase& c : cases) {
        Machine machine;
        std::vector<std::string> log;
        // The links live outside the body because the exit procedures run after it has ended.
        ExitChain first{&machine, &log, "first", {}};
        ExitChain second{&machine, &log, "second", {}};
        const int code = machine.Run([&] {
            first.Install();
            second.Install();
            c.end(machine);
            log.push_back("after end");
        });
        EXPECT_EQ(code, c.expectedCode) << c.name;
        // Only the plain return, code 0, gets past c.end to log "after end"; the other ends leave
        // the body there.
        const std::vector<std::string> ran = c.expectedCode == 0
                                                 ? std::vector<std::string>{"after end", "second", "first"}
                                                 : std::vector<std::string>{"second", "first"};
        EXPECT_EQ(log, ran) << c.name;
        EXPECT_FALSE(machine.ExitProc());
    }
}

TEST(RunTime, HaltInsideAnExitProcedureSetsTheCodeAndTheChainGoesOn)
{
    Machine machine;
    std::vector<std::string> log;
    ExitChain first{&machine, &log, "first", {}};
    struct Halting {
        Machine* machine;
        Routine saved;
        void Run()
        {
            // Halt does not come back, so the rest of the chain must be linked in again before it
            // is called.
            machine->SetExitProc(saved);
            machine->Halt(3);
        }
    } halting{&machine, {}};
    const int code = machine.Run([&] {
        first.Install();
        halting.saved = machine.ExitProc();
        machine.SetExitProc(MakeRoutine<Halting, &Halting::Run>(&halting));
    });
    // The body returned normally, which alone would give 0; the later Halt replaces that code.
    EXPECT_EQ(code, 3);
    EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(RunTime, ParametersAreSplitAtBlanksAsDosDoes)
{
    Machine machine;
    std::vector<std::string> seen;
    machine.Run(
        [&] {
            for (int i = 1; i <= machine.ParamCount(); ++i)
                seen.emplace_back(machine.ParamStr(i));
        },
        {"/D", "/P'3  30'", "", "x\ty"});
    // Quotes do not protect a blank, a run of blanks counts as one, a tab splits too, and an empty
    // parameter disappears. Four strings thus become five parameters.
    EXPECT_EQ(seen, (std::vector<std::string>{"/D", "/P'3", "30'", "x", "y"}));
    EXPECT_TRUE(machine.ParamStr(9).empty());
}

TEST(Keyboard, InputStatusSeesKeysWithoutTakingThem)
{
    Machine machine;
    EXPECT_FALSE(machine.KeyWaiting());
    machine.keyboard().Type(keys::Char('a'));
    EXPECT_TRUE(machine.KeyWaiting());
    EXPECT_TRUE(machine.KeyPressed());
    EXPECT_EQ(machine.ReadKey(), keys::Char('a'));
    EXPECT_FALSE(machine.KeyPressed());
}

TEST(Keyboard, ReadKeyWaitsForAKeyFromAnotherThread)
{
    Machine machine;
    std::thread typist([&] {
        // The pause makes it likely that ReadKey is already waiting when the key arrives. If it is
        // not, the key is simply found there, and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        machine.keyboard().Type(keys::Function(1));
    });
    EXPECT_EQ(machine.ReadKey(), keys::Function(1));
    typist.join();
}

TEST(Processor, FlagRegisterFollowsTheClass)
{
    struct Row {
        CpuClass cpu;
        uint16_t after0000, after7000, shift33;
    };
    // Bit 1 always reads as one. Bits 12 to 15 are stuck at one on the 8086 and 186 and read zero
    // on the 286 here, while the 386 keeps 12 to 14. From the 186 on a shift count is cut to five
    // bits, so 33 shifts by 1 and gives 2; the 8086 shifts all 33 places and gives 0.
    const Row rows[] = {
        {CpuClass::I8086, 0xF002, 0xF002, 0},
        {CpuClass::I186, 0xF002, 0xF002, 2},
        {CpuClass::I286, 0x0002, 0x0002, 2},
        {CpuClass::I386, 0x0002, 0x7002, 2},
    };
    for (const Row& row : rows) {
        Machine machine(Config(row.cpu));
        machine.SetFlags(0x0000);
        EXPECT_EQ(machine.GetFlags(), row.after0000);
        machine.SetFlags(0x7000);
        EXPECT_EQ(machine.GetFlags(), row.after7000);
        EXPECT_EQ(machine.ShiftLeft(1, 33), row.shift33);
        // Neither value written has bit 9, the interrupt flag, so interrupts must be off.
        EXPECT_FALSE(machine.interruptsEnabled());
    }
}

} // namespace
} // namespace orvix
