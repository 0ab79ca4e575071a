// The source's own time of the bytes on the wire: what taps are told, and
// the time of the byte the CPU side took last.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "pc/MidiWire.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Records what a tap is told; with `timed` it reads times, else it takes
// every push as come now.
struct RecordingTap final : WireTap {
    explicit RecordingTap(bool readsTimes) : timed(readsTimes) {}
    void Delivered(std::span<const uint8_t> bytes) override { pushes.push_back({Bytes(bytes.begin(), bytes.end()), {}}); }
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) override
    {
        if (!timed)
            return WireTap::DeliveredAt(bytes, time);
        pushes.push_back({Bytes(bytes.begin(), bytes.end()), time.at});
    }
    struct Push {
        Bytes bytes;
        std::optional<Clock::Duration> at;
    };
    bool timed;
    std::vector<Push> pushes;
};

TEST(MidiWireTime, TapsAreToldTheSourcesTimeOrTakeThePushAsComeNow)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated);
    RecordingTap timed(true), plain(false);
    wire.AddTap(timed);
    wire.AddTap(plain);
    ASSERT_TRUE(wire.Push(Bytes{0x90, 0x3C, 0x64}, SourceTime{1500ms}));
    ASSERT_TRUE(wire.Push(Bytes{0xF8}));
    for (const RecordingTap* tap : {&timed, &plain}) {
        ASSERT_EQ(tap->pushes.size(), 2u);
        EXPECT_EQ(tap->pushes[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
        EXPECT_EQ(tap->pushes[1].bytes, Bytes{0xF8});
        EXPECT_FALSE(tap->pushes[1].at);
    }
    EXPECT_EQ(timed.pushes[0].at, Clock::Duration(1500ms));
    EXPECT_FALSE(plain.pushes[0].at);
}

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
