/*
 * Follows received bytes from the card's wire through the interrupt handler into the ring buffer
 * and out through Getchar. The handler advances inHead and the reader inTail, both wrapped with
 * 3FFFh, and equal indexes mean an empty buffer. Push puts bytes on the simulated wire, and they
 * move on only while interrupts are enabled, so tests that look at the buffer call Deliver first.
 * The rest covers what goes with reading: the acknowledge to the controllers, a waiting key, and
 * Ctrl-C.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DriverBench.h"

namespace orvix::bench {
namespace {

using Rows = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The period of 251 does not divide the buffer size, so a byte read from one buffer length away
// has another value. The second argument continues a sequence: starting at 10000, the first byte
// is 10000 mod 251, which is 211.
Bytes Pattern(std::size_t n, std::size_t from = 0)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t((from + i) % 251);
    return bytes;
}

// Lets the card deliver what its wire holds: a window passes on at most one
// byte from the wire, and CharReady tests the buffer before its own window.
void Deliver(DriverBench& b)
{
    do
        b.machine.EnableInterrupts();
    while (b.machine.wire().HasBytes());
}

// Asking CharReady before each Getchar matters: on an empty buffer Getchar would wait instead of
// returning.
Bytes ReadAll(DriverBench& b)
{
    Deliver(b);
    Bytes bytes;
    while (b.driver.CharReady())
        bytes.push_back(b.driver.Getchar());
    return bytes;
}

TEST(ReceivePath, BytesComeOutInOrderAcrossTheIndexWrap)
{
    DriverBench b(Config(CpuClass::I386));
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.Push(Pattern(10000));
        EXPECT_EQ(ReadAll(b), Pattern(10000));
        // The first batch moved both indexes to 10000, so this one runs past slot 16383 and goes
        // on at slot 0. The indexes end at 20000 - 16384 = 3616.
        b.Push(Pattern(10000, 10000));
        EXPECT_EQ(ReadAll(b), Pattern(10000, 10000));
        EXPECT_EQ(b.driver.inHead, 20000 & 0x3FFF);
        EXPECT_EQ(b.driver.inTail, 20000 & 0x3FFF);
        b.driver.MIDI_shutdown("");
    });
}

TEST(ReceivePath, AFullBufferKeepsIts16383BytesAndDropsTheNewOnes)
{
    DriverBench b(Config(CpuClass::I386));
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        // One of the 16384 slots has to stay free, since a full ring would otherwise have equal
        // indexes and look empty. So 16383 bytes fit and the last 7 are dropped.
        b.Push(Pattern(16383 + 7));
        Deliver(b);
        EXPECT_EQ(b.driver.Unread(), 16383u);
        EXPECT_EQ(b.driver.ringPeak(), 16383u);
        EXPECT_EQ(b.driver.overrunDrops(), 7u);

        // Room again after reading: reception goes on where it was cut.
        Bytes got;
        for (int i = 0; i < 10; ++i)
            got.push_back(b.driver.Getchar());
        // Starts at value 171, whereas the dropped bytes started at 68, so the two cannot be
        // confused in the comparison below.
        b.Push(Pattern(5, 20000));
        Deliver(b);
        EXPECT_EQ(b.driver.Unread(), 16383u - 10 + 5);
        const Bytes rest = ReadAll(b);
        got.insert(got.end(), rest.begin(), rest.end());
        Bytes expected = Pattern(16383);
        const Bytes tail = Pattern(5, 20000);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(got, expected);
        // Still 7: the bytes pushed after room was made did not count as drops.
        EXPECT_EQ(b.driver.overrunDrops(), 7u);
        b.driver.MIDI_shutdown("");
    });
}

TEST(ReceivePath, FlushBufferDropsUnreadBytes)
{
    DriverBench b(Config(CpuClass::I386));
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.Push({0x90, 0x40, 0x40});
        Deliver(b);
        // Shows that there is something to drop; otherwise the checks after the flush would prove
        // nothing.
        ASSERT_TRUE(b.driver.CharReady());
        b.driver.FlushBuffer();
        EXPECT_FALSE(b.driver.CharReady());
        // The flush sets both indexes to 0 rather than moving one up to the other.
        EXPECT_EQ(b.driver.inHead, 0);
        EXPECT_EQ(b.driver.inTail, 0);
        b.driver.MIDI_shutdown("");
    });
}

TEST(ReceivePath, TheVrkHandlerDropsFDToFFAndTheMpuHandlerKeepsThem)
{
    // FCh sits just below the dropped range and must pass both handlers, as must F8h. The three
    // dropped values lie between data bytes, so the order of what remains is checked too.
    const Bytes sent{0xF8, 0xFD, 0x90, 0xFE, 0x3C, 0xFF, 0xFC, 0x40};
    for (CardKind card : {CardKind::Mpu401, CardKind::Vrk}) {
        DriverBench b(Config(CpuClass::I386, card));
        Bytes got;
        b.Run([&] {
            ASSERT_TRUE(b.driver.MIDI_INIT(card == CardKind::Mpu401 ? 1 : 2));
            b.Push(sent);
            got = ReadAll(b);
            b.driver.MIDI_shutdown("");
        });
        if (card == CardKind::Mpu401)
            EXPECT_EQ(got, sent);
        else
            EXPECT_EQ(got, Bytes({0xF8, 0x90, 0x3C, 0xFC, 0x40}));
    }
}

struct EoiCase {
    bool vrk;
    uint8_t irq;
    bool slaveAcknowledged;
};

TEST(ReceivePath, HandlersAcknowledgeBothControllersForIrq2Only)
{
    // Only the MPU handler on IRQ 2 came through the slave and owes it an acknowledge. On IRQ 5
    // either handler must leave the slave's in-service bit alone.
    for (const EoiCase& c : {EoiCase{false, 2, true}, EoiCase{false, 5, false}, EoiCase{true, 5, false}}) {
        SCOPED_TRACE(::testing::Message() << (c.vrk ? "VRK" : "MPU") << " IRQ " << int(c.irq));
        DriverBench b(Config(CpuClass::I386, CardKind::None));
        b.Run(
            [&] {
                // The handler is called by hand below, so interrupts stay off and the in-service
                // bits are set by hand too: input 3 at the master and input 4, bit 10h, at the
                // slave.
                b.machine.DisableInterrupts();
                b.machine.master().Acknowledge(3);
                b.machine.slave()->Acknowledge(4);
                // No card answers: the handler finds no byte, and acknowledges all the same.
                if (c.vrk)
                    b.driver.VRK_handler();
                else
                    b.driver.MPU_handler();
                EXPECT_EQ(b.machine.master().inService(), 0);
                EXPECT_EQ(b.machine.slave()->inService(), c.slaveAcknowledged ? 0 : 0x10);
                EXPECT_EQ(b.driver.Unread(), 0u);
                // 20h is the end-of-interrupt command. It clears the slave's bit where the handler
                // rightly left it, before interrupts are enabled again.
                b.machine.PortOut(0xA0, 0x20);
                b.machine.EnableInterrupts();
            },
            {"/I" + std::to_string(c.irq)});
    }
}

TEST(ReceivePath, AWaitingKeyWinsOverWaitingData)
{
    DriverBench b(Config(CpuClass::I386));
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.Push({0x90});
        Deliver(b);
        ASSERT_TRUE(b.driver.CharReady());
        // Typed after the byte was delivered, so both are waiting when Getchar has to choose.
        b.machine.keyboard().Type(keys::Char('q'));
        EXPECT_EQ(b.driver.Getchar(), MidiDriver::kKeyCut);
        // The key also shuts the interface down, which is why the test ends without calling
        // MIDI_shutdown.
        EXPECT_EQ(b.driver.activeMI, 0);
        EXPECT_TRUE(b.driver.CharReady()); // the byte stays unread
        EXPECT_TRUE(b.driver.KeyWaiting()); // and so does the key
        EXPECT_EQ(b.Screen(), Rows({"MIDI Shutdown...(Waiting in Getchar...)"}));
        EXPECT_EQ(b.Attr(1, 1), 0x4F);
        // Further calls return at once and write nothing more.
        EXPECT_EQ(b.driver.Getchar(), MidiDriver::kKeyCut);
        EXPECT_EQ(b.Screen(), Rows({"MIDI Shutdown...(Waiting in Getchar...)"}));
    });
}

TEST(ReceivePath, GetcharWaitsForAByteFromTheWire)
{
    DriverBench b(Config(CpuClass::I386));
    uint8_t got = 0;
    b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        // The delay gives Getchar time to find the buffer empty and start waiting. The thread uses
        // the bench and must be joined before the body ends, as destroying a thread that is still
        // joinable ends the process.
        std::thread source([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            b.Push({0xB0});
        });
        got = b.driver.Getchar();
        source.join();
        b.driver.MIDI_shutdown("");
    });
    EXPECT_EQ(got, 0xB0);
}

TEST(ReceivePath, ACtrlCWaitingEndsTheProgramAndTheExitProcedureShutsDown)
{
    DriverBench b(Config(CpuClass::I386));
    const int code = b.Run([&] {
        ASSERT_TRUE(b.driver.MIDI_INIT(1));
        b.machine.keyboard().Type(keys::kCtrlC);
        b.driver.Getchar();
        // Reached only if Getchar comes back; the Ctrl-C should leave the body from inside the
        // call, and Run then returns 255.
        ADD_FAILURE() << "Getchar returned";
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(b.driver.activeMI, 0);
    EXPECT_EQ(b.Screen(), Rows({"MIDI Shutdown...(...Called from Exit Procedure)"}));
}

} // namespace
} // namespace orvix::bench
