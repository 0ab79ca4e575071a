#pragma once
// The time the machine paces its input by, and the way it waits. The host
// gives the real clock; tests give one they move by hand, so that pacing
// can be tested step by step without sleeping.

#include <chrono>
#include <cstdint>

#include "pc/Waker.h"

namespace orvix {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = TimePoint::duration;

    virtual ~Clock() = default;
    virtual TimePoint Now() = 0;
    // Waits until the waker is notified after generation `seen`, or until
    // the deadline; true when notified.
    virtual bool WaitUntil(Waker& waker, uint64_t seen, TimePoint deadline) = 0;
};

class SteadyClock final : public Clock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    bool WaitUntil(Waker& waker, uint64_t seen, TimePoint deadline) override
    {
        return waker.WaitUntil(seen, deadline);
    }
};

} // namespace orvix
