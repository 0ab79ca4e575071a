#pragma once
// A clock that moves only when a test moves it, or when a wait runs out
// (to its deadline: nothing else could end it).

#include <chrono>

#include "pc/Clock.h"

namespace orvix {

class HandClock final : public Clock {
public:
    TimePoint Now() override { return now; }
    bool WaitUntil(Waker& waker, uint64_t seen, TimePoint deadline) override
    {
        if (waker.Generation() != seen)
            return true;
        now = std::max(now, deadline);
        return false;
    }
    void Advance(std::chrono::steady_clock::duration by) { now += by; }

    TimePoint now{std::chrono::seconds(1000)};
};

} // namespace orvix
