// The source's own time of the bytes on the wire: the time of the byte the
// CPU side took last.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "pc/MidiWire.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The time of each byte taken, through a small queue that wraps many times
// over (the times are kept for twice the queue's bytes), with pushes that
// spread their bytes and pushes without a time.
TEST(MidiWireTime, TheTimeOfTheByteTakenLast)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated, 4);
    uint8_t byte = 0;
    EXPECT_FALSE(wire.TakenTime()) << "times not kept";
    wire.KeepSourceTimes();
    EXPECT_FALSE(wire.TakenTime()) << "nothing taken yet";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const Clock::Duration at = round * 1s;
        ASSERT_TRUE(wire.Push(Bytes{1, 2, 3}, SourceTime{at, 320us}));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(wire.Take(byte));
            EXPECT_EQ(wire.TakenTime(), at + i * 320us);
        }
        ASSERT_TRUE(wire.Push(Bytes{4}));
        EXPECT_EQ(wire.TakenTime(), at + 640us) << "a queued byte does not count until taken";
        ASSERT_TRUE(wire.Take(byte));
        EXPECT_FALSE(wire.TakenTime()) << "a byte pushed without a time has none";
    }
}

} // namespace
} // namespace orvix
