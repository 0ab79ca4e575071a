#include "host/terminal/ParkingClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvix {
namespace {

// Work runs only while the waiter is parked, and the waiter, once notified,
// does not run on until that work has returned.
TEST(ParkingClock, WorkRunsOnlyWhileTheWaiterIsParkedAndHoldsItThere)
{
    ParkingClock clock;
    Waker waker;
    EXPECT_FALSE(clock.WhileParked([] { FAIL() << "nobody is parked"; }));

    std::atomic<bool> woken{false};
    std::atomic<bool> notified{false};
    std::thread waiter([&] {
        notified = clock.WaitUntil(waker, waker.Generation(), Clock::TimePoint::max());
        woken = true;
    });
    bool ran = false;
    while (!ran) {
        ran = clock.WhileParked([&] {
            waker.Notify();
            // The waiter's wait has ended, but it stays parked until here.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(woken.load());
        });
        if (!ran)
            std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(woken.load());
    EXPECT_TRUE(notified.load());
    EXPECT_FALSE(clock.WhileParked([] { FAIL() << "the waiter has gone on"; }));
}

} // namespace
} // namespace orvix
