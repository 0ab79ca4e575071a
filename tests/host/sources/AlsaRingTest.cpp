// The ALSA source's ring between its reading and its pushing thread: a
// burst far larger than the ring passes whole and in order, each byte with
// the time of the event it came in, while the reader waits for room; pieces
// of one time join only while the pusher has not begun the first; Stop ends
// either side's wait.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "host/sources/AlsaRing.h"

namespace orvix {
namespace {

using std::chrono::milliseconds;
using Time = std::optional<Clock::Duration>;

TEST(AlsaRing, ABurstLargerThanTheRingPassesWholeInOrderAndWithItsTimes)
{
    AlsaRing ring(1000); // not a power of two: the wrap is at an odd place
    std::vector<uint8_t> burst(300'000);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = uint8_t(i * 7 + i / 251);
    // Pieces of uneven sizes, as the sequencer's events come, some larger
    // than the ring; runs of them with one time, and now and then one
    // without a time.
    struct Held {
        std::size_t size;
        Time at;
    };
    std::vector<Held> pieces;
    std::vector<Time> timeOf; // of each byte
    for (std::size_t n = 1, k = 0, done = 0; done < burst.size(); n = n % 2999 + 13, ++k) {
        const std::size_t take = std::min(n, burst.size() - done);
        const Time at = k % 17 == 5 ? Time{} : Time{milliseconds(k / 3)};
        pieces.push_back({take, at});
        timeOf.insert(timeOf.end(), take, at);
        done += take;
    }
    std::thread reader([&] {
        std::span<const uint8_t> rest(burst);
        for (const Held& piece : pieces) {
            ASSERT_TRUE(ring.Hold(rest.first(piece.size), piece.at));
            rest = rest.subspan(piece.size);
        }
    });
    std::vector<uint8_t> got;
    std::vector<Time> gotTimes;
    std::size_t most = 1;
    while (got.size() < burst.size()) {
        const AlsaRing::Piece piece = ring.Peek(most);
        ASSERT_FALSE(piece.bytes.empty());
        ASSERT_LE(piece.bytes.size(), most);
        got.insert(got.end(), piece.bytes.begin(), piece.bytes.end());
        gotTimes.insert(gotTimes.end(), piece.bytes.size(), piece.at);
        ring.Release(piece.bytes.size());
        most = most % 700 + 1;
    }
    reader.join();
    EXPECT_EQ(got, burst);
    EXPECT_EQ(gotTimes, timeOf);
    EXPECT_EQ(ring.held(), 0u);
}

TEST(AlsaRing, PiecesOfOneTimeJoinOnlyUntilThePusherBeginsTheFirst)
{
    AlsaRing ring(64);
    const uint8_t bytes[] = {0x90, 0x3C, 0x7F, 0x40, 0x7F, 0xF8};
    const Time one = milliseconds(1), two = milliseconds(2);
    // A chord at one time comes as one piece; the next time and the
    // untimed each start one of their own.
    ASSERT_TRUE(ring.Hold({bytes, 3}, one));
    ASSERT_TRUE(ring.Hold({bytes + 3, 2}, one));
    ASSERT_TRUE(ring.Hold({bytes + 5, 1}, two));
    ASSERT_TRUE(ring.Hold({bytes + 5, 1}));
    ASSERT_TRUE(ring.Hold({bytes + 5, 1}));
    EXPECT_EQ(ring.held(), 8u); // bytes, not headers
    struct Want {
        std::size_t most, size;
        Time at;
    };
    for (const Want& want : {Want{16, 5, one}, Want{16, 1, two}, Want{16, 2, {}}}) {
        const AlsaRing::Piece piece = ring.Peek(want.most);
        EXPECT_EQ(piece.bytes.size(), want.size);
        EXPECT_EQ(piece.at, want.at);
        ring.Release(piece.bytes.size());
    }
    // Begun (its header read), a piece no longer grows: what comes with its
    // time is a piece of its own, and a piece handed on in parts keeps its
    // time in each.
    ASSERT_TRUE(ring.Hold({bytes, 3}, two));
    AlsaRing::Piece piece = ring.Peek(2);
    EXPECT_EQ(piece.bytes.size(), 2u);
    ASSERT_TRUE(ring.Hold({bytes + 3, 2}, two));
    ring.Release(2);
    piece = ring.Peek(16);
    EXPECT_EQ(std::vector<uint8_t>(piece.bytes.begin(), piece.bytes.end()), std::vector<uint8_t>{0x7F});
    EXPECT_EQ(piece.at, two);
    ring.Release(1);
    piece = ring.Peek(16);
    EXPECT_EQ(std::vector<uint8_t>(piece.bytes.begin(), piece.bytes.end()), (std::vector<uint8_t>{0x40, 0x7F}));
    EXPECT_EQ(piece.at, two);
    ring.Release(2);
    EXPECT_EQ(ring.held(), 0u);
}

TEST(AlsaRing, StopEndsAFullReadersAndAnEmptyPushersWait)
{
    {
        AlsaRing ring(64);
        const std::vector<uint8_t> bytes(100, 0x42);
        bool held = true;
        std::thread reader([&] { held = ring.Hold(bytes, milliseconds(5)); });
        // Full: one piece, its header and as many bytes as fit beside it.
        while (ring.held() < 64 - AlsaRing::kHeaderBytes)
            std::this_thread::yield();
        ring.Stop();
        reader.join();
        EXPECT_FALSE(held);
        EXPECT_EQ(ring.held(), 64 - AlsaRing::kHeaderBytes); // what it held stays held, to be counted
    }
    {
        AlsaRing ring(16);
        std::size_t got = 1;
        std::thread pusher([&] { got = ring.Peek(8).bytes.size(); });
        ring.Stop();
        pusher.join();
        EXPECT_EQ(got, 0u);
        EXPECT_FALSE(ring.Hold(std::vector<uint8_t>(1, 1)));
    }
}

} // namespace
} // namespace orvix
