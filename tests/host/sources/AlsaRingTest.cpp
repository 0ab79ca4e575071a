// The ALSA source's ring between its reading and its pushing thread: a
// burst far larger than the ring passes whole and in order while the
// reader waits for room, and Stop ends either side's wait.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/sources/AlsaRing.h"

namespace orvix {
namespace {

TEST(AlsaRing, ABurstLargerThanTheRingPassesWholeAndInOrder)
{
    AlsaRing ring(1000); // not a power of two: the wrap is at an odd place
    std::vector<uint8_t> burst(300'000);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = uint8_t(i * 7 + i / 251);
    std::thread reader([&] {
        // Pieces of uneven sizes, as the sequencer's events come.
        std::span<const uint8_t> rest(burst);
        for (std::size_t n = 1; !rest.empty(); n = n % 2999 + 13) {
            const std::size_t take = std::min(n, rest.size());
            ASSERT_TRUE(ring.Hold(rest.first(take)));
            rest = rest.subspan(take);
        }
    });
    std::vector<uint8_t> got;
    std::size_t most = 1;
    while (got.size() < burst.size()) {
        const std::span<const uint8_t> bytes = ring.Peek(most);
        ASSERT_FALSE(bytes.empty());
        ASSERT_LE(bytes.size(), most);
        got.insert(got.end(), bytes.begin(), bytes.end());
        ring.Release(bytes.size());
        most = most % 700 + 1;
    }
    reader.join();
    EXPECT_EQ(got, burst);
    EXPECT_EQ(ring.held(), 0u);
}

TEST(AlsaRing, StopEndsAFullReadersAndAnEmptyPushersWait)
{
    {
        AlsaRing ring(16);
        const std::vector<uint8_t> bytes(40, 0x42);
        bool held = true;
        std::thread reader([&] { held = ring.Hold(bytes); });
        while (ring.held() < 16)
            std::this_thread::yield();
        ring.Stop();
        reader.join();
        EXPECT_FALSE(held);
        EXPECT_EQ(ring.held(), 16u); // what it held stays held, to be counted
    }
    {
        AlsaRing ring(16);
        std::size_t got = 1;
        std::thread pusher([&] { got = ring.Peek(8).size(); });
        ring.Stop();
        pusher.join();
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(ring.Hold(std::vector<uint8_t>(1, 1)));
    }
}

} // namespace
} // namespace orvix
