// The ALSA thru's pace: a burst, then no faster than a MIDI cable.

#include <gtest/gtest.h>

#include <algorithm>

#include "host/thru/AlsaThruPace.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

TEST(AlsaThruPace, ABurstThenTheCablesRate)
{
    AlsaThruPace pace;
    const AlsaThruPace::Clock::time_point t0{};
    ASSERT_EQ(pace.Allowed(t0), std::size_t(AlsaThruPace::kBurst));
    pace.Spend(1024);
    EXPECT_EQ(pace.Allowed(t0), 0u);
    EXPECT_EQ(pace.Allowed(t0 + 100ms), 312u); // 3125 bytes a second
    pace.Spend(300);
    EXPECT_EQ(pace.Allowed(t0 + 100ms), 12u);
    // Idle time earns no more than one burst.
    EXPECT_EQ(pace.Allowed(t0 + 60s), std::size_t(AlsaThruPace::kBurst));
}

TEST(AlsaThruPace, SixteenKilobytesTakeTheirTimeOnTheCable)
{
    AlsaThruPace pace;
    AlsaThruPace::Clock::time_point now{};
    std::size_t sent = 0;
    while (sent < 16384) {
        const std::size_t n = std::min<std::size_t>(pace.Allowed(now), 16384 - sent);
        pace.Spend(n);
        sent += n;
        now += 5ms;
    }
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    EXPECT_NEAR(seconds, (16384 - AlsaThruPace::kBurst) / AlsaThruPace::kBytesPerSecond, 0.02);
}

} // namespace
} // namespace orvix
