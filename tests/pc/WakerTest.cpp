#include "pc/Waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvix {
namespace {

using std::chrono::steady_clock;

TEST(Waker, ANotificationBeforeTheWaitEndsItAtOnce)
{
    Waker waker;
    const uint64_t seen = waker.Generation();
    waker.Notify(); // no one waits yet: no lock taken, the generation moves
    EXPECT_TRUE(waker.WaitUntil(seen, steady_clock::now() + std::chrono::hours(1)));
    EXPECT_FALSE(waker.WaitUntil(waker.Generation(), steady_clock::now() + std::chrono::milliseconds(1)));
}

// The waiter reads the generation, then waits; the notifier notifies once
// for each round, at any moment between the two. A lost wake-up would leave
// the waiter asleep until its deadline, a minute on.
TEST(Waker, NoWakeUpIsLostBetweenTheLookAndTheWait)
{
    constexpr int kRounds = 20000;
    Waker waker;
    std::atomic<int> asked{0};
    std::atomic<bool> lost{false};
    std::thread waiter([&] {
        for (int round = 1; round <= kRounds; ++round) {
            const uint64_t seen = waker.Generation();
            asked.store(round, std::memory_order_release);
            if (!waker.WaitUntil(seen, steady_clock::now() + std::chrono::minutes(1))) {
                lost = true;
                return;
            }
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        while (asked.load(std::memory_order_acquire) < round)
            std::this_thread::yield();
        waker.Notify();
    }
    waiter.join();
    EXPECT_FALSE(lost);
}

} // namespace
} // namespace orvix
