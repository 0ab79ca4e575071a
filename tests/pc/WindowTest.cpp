// Interrupt windows whatever the input: a wire that never runs dry cannot
// keep one window open, so host requests and key tests get their turn, and a
// command's reply still reaches the handler whole within the window of the
// PortOut that sent it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/Machine.h"
#include "pc/Mpu401.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kData = 0x330;
constexpr uint16_t kStatus = 0x331;

// An XT with an MPU-401 on IRQ 2, unmasked, and a handler that stores what
// the card holds. With `refill` on, the handler puts a byte back on the live
// wire each time it runs, as a source that is always faster than the
// program; `refillsLeft` only lets a machine without a bound on its windows
// return at all.
struct FloodBench {
    Machine machine;
    Bytes received;
    unsigned calls = 0;
    bool refill = false;
    unsigned refillsLeft = 100000;
    std::function<void()> onCall; // runs inside the handler after each call

    explicit FloodBench(MpuFault fault = MpuFault::None, Pacing pacing = {MidiWire::Kind::Live, 0})
        : machine(
              [fault] {
                  MachineConfig config;
                  config.cpu = CpuClass::I8086;
                  config.mpuFault = fault;
                  return config;
              }(),
              pacing)
    {
        machine.SetVector(0x0A, MakeRoutine<FloodBench, &FloodBench::Handler>(this));
        machine.PortOut(0x21, uint8_t(machine.PortIn(0x21) & ~0x04));
    }

    void Handler()
    {
        ++calls;
        if (!(machine.PortIn(kStatus) & mpu::kStatusNoData))
            received.push_back(machine.PortIn(kData));
        machine.PortOut(0x20, 0x20);
        if (refill && refillsLeft > 0) {
            --refillsLeft;
            machine.wire().Push(Bytes{0x00});
        }
        if (onCall)
            onCall();
    }

    // UART mode, its acknowledgement taken, then a wire that never empties.
    void StartFlood()
    {
        machine.PortOut(kStatus, mpu::kCmdUart);
        received.clear();
        calls = 0;
        machine.wire().Push(Bytes{0x00});
        refill = true;
    }
};

TEST(Window, AWireRefilledWithoutEndPassesOneByteAWindow)
{
    FloodBench b;
    b.StartFlood();
    for (unsigned window = 1; window <= 20; ++window) {
        b.machine.EnableInterrupts();
        ASSERT_EQ(b.calls, window);
        ASSERT_EQ(b.received.size(), window);
    }
    EXPECT_TRUE(b.machine.wire().HasBytes()); // the flood goes on
}

TEST(Window, RequestsAndKeysAreAttendedWhileTheWireIsFlooded)
{
    // Each arrives from the handler's 50th call on, as a host thread's would
    // in the middle of the flood; the program tests for keys in a loop.
    struct Case {
        const char* what;
        std::function<void(Machine&)> arrive;
        int exitCode;
        uint16_t key; // the key the program reads after its loop, if it ends
    };
    const Case cases[] = {
        {"a stop request", [](Machine& m) { m.RequestStop(143); }, 143, 0},
        {"a key", [](Machine& m) { m.keyboard().Type(keys::Char('q')); }, 0, keys::Char('q')},
        {"Ctrl-Break", [](Machine& m) { m.keyboard().Break(); }, 255, 0},
        {"a service request that stops", [](Machine& m) { m.RequestService(); }, 124, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloodBench b;
        unsigned arrivedAt = 0;
        b.onCall = [&] {
            if (b.calls == 50) {
                arrivedAt = b.calls;
                c.arrive(b.machine);
            }
        };
        b.machine.SetServiceHook([&] { b.machine.RequestStop(124); });
        uint16_t key = 0;
        const int code = b.machine.Run([&] {
            b.StartFlood();
            while (!b.machine.KeyWaiting()) {
            }
            key = b.machine.ReadKey();
        });
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(key, c.key);
        ASSERT_NE(arrivedAt, 0u);
        // A window or two after the arrival, never the rest of the flood.
        EXPECT_LE(b.calls - arrivedAt, 2 * Machine::kMostDeliveries) << b.calls;
    }
}

TEST(Window, ACommandsWholeReplyIsInTheHandlerWhenItsPortOutReturns)
{
    struct Case {
        MpuFault fault;
        uint8_t command;
        Bytes reply;
    };
    const Case cases[] = {
        {MpuFault::None, mpu::kCmdVersion, {mpu::kAck, Mpu401::kVersion}},
        {MpuFault::None, mpu::kCmdReset, {mpu::kAck}},
        {MpuFault::LateAck, mpu::kCmdReset, {0xF8, 0xF8, mpu::kAck}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        FloodBench b(c.fault);
        b.machine.PortOut(kStatus, c.command);
        EXPECT_EQ(b.received, c.reply);
        EXPECT_EQ(b.calls, c.reply.size());
    }
}

// The fence: a line that a handler raises again at once is delivered at most
// kMostDeliveries times in one window; the rest waits for the next.
TEST(Window, AHandlerThatRaisesItsLineAgainCannotHoldTheWindow)
{
    Machine machine;
    struct Raiser {
        Machine* machine;
        unsigned calls = 0;
        void Enter()
        {
            ++calls;
            machine->PortOut(0x20, 0x20);
            if (calls < 10000) {
                machine->SetIrq(5, false);
                machine->SetIrq(5, true);
            }
        }
    } raiser{&machine};
    machine.SetVector(0x0D, MakeRoutine<Raiser, &Raiser::Enter>(&raiser));
    machine.PortOut(0x21, uint8_t(machine.PortIn(0x21) & ~0x20));
    machine.SetIrq(5, true);
    machine.EnableInterrupts();
    EXPECT_EQ(raiser.calls, Machine::kMostDeliveries);
    machine.EnableInterrupts();
    EXPECT_EQ(raiser.calls, 2 * Machine::kMostDeliveries);
}

// A gated wire offers its next byte only at a key test that finds the
// program's receive buffer empty.
TEST(Window, AGatedByteMovesOnlyOnceTheRingIsRead)
{
    FloodBench b(MpuFault::None, Pacing{MidiWire::Kind::Gated, 0});
    // The receive ring's indices: empty while they are equal.
    uint16_t head = 1;
    const uint16_t tail = 0;
    b.machine.SetInputIndices(&head, &tail);
    b.machine.PortOut(kStatus, mpu::kCmdUart);
    b.received.clear();
    b.machine.wire().Push(Bytes{0x90, 0x3C});
    for (int i = 0; i < 1000; ++i)
        b.machine.KeyPressed();
    EXPECT_TRUE(b.received.empty());
    head = 0;
    b.machine.KeyPressed(); // the grant
    head = 1;
    for (int i = 0; i < 1000; ++i)
        b.machine.KeyPressed(); // the first window takes it
    EXPECT_EQ(b.received, Bytes{0x90});
    head = 0;
    for (int i = 0; i < 2; ++i)
        b.machine.KeyPressed();
    EXPECT_EQ(b.received, (Bytes{0x90, 0x3C}));
}

// A clock whose wait is where the host acts: the first time the CPU thread
// waits for input, a snapshot is asked for and a byte comes, together.
struct WakeClock final : Clock {
    std::function<void()> onWait;
    unsigned waits = 0;
    TimePoint Now() override { return TimePoint{}; }
    bool WaitUntil(Waker&, uint64_t, TimePoint) override
    {
        ++waits;
        if (onWait)
            onWait();
        return true;
    }
};

TEST(Window, ACallAskedWithTheByteThatWokeAnIdleMachineComesOnceTheProgramHasReadIt)
{
    // The program reads what its handler stored; with `spin` it then goes
    // on without a key test, so only the bound on the hold lets the call in.
    for (const bool spin : {false, true}) {
        SCOPED_TRACE(spin ? "a program that does not wait again" : "a program that waits again");
        WakeClock clock;
        Machine machine(
            [] {
                MachineConfig config;
                config.cpu = CpuClass::I8086;
                return config;
            }(),
            Pacing{MidiWire::Kind::Live, 0}, &clock);
        Bytes received;
        struct Handler {
            Machine& machine;
            Bytes& received;
            void Run()
            {
                if (!(machine.PortIn(kStatus) & mpu::kStatusNoData))
                    received.push_back(machine.PortIn(kData));
                machine.PortOut(0x20, 0x20);
            }
        } handler{machine, received};
        machine.SetVector(0x0A, MakeRoutine<Handler, &Handler::Run>(&handler));
        machine.PortOut(0x21, uint8_t(machine.PortIn(0x21) & ~0x04));
        std::size_t read = 0, readAtCall = 99;
        unsigned windowsAfterRead = 0;
        clock.onWait = [&] {
            if (clock.waits == 1) {
                machine.AskService();
                machine.wire().Push(Bytes{0x90});
            } else if (clock.waits > 3) {
                machine.RequestStop(1); // never asked: end the run
            }
        };
        machine.SetServiceHook([&] {
            if (clock.waits == 0)
                return;
            readAtCall = read;
            machine.RequestStop(0);
        });
        const int code = machine.Run([&] {
            machine.PortOut(kStatus, mpu::kCmdUart);
            for (;;) {
                if (read < received.size())
                    ++read; // what the program does with the byte
                if (spin && read >= 2) { // the byte read: on without a key test
                    ++windowsAfterRead;
                    machine.EnableInterrupts();
                } else {
                    machine.KeyPressed();
                }
            }
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(readAtCall, 2u); // the command's acknowledgement, then the byte
        if (spin) {
            EXPECT_LE(windowsAfterRead, Machine::kHoldWindows + 1);
        }
    }
}

} // namespace
} // namespace orvix
