#pragma once
// The CPU thread's clock in a terminal run, whose idle waits another thread
// can see. While the CPU thread is parked in such a wait (the program waits
// for input and has drawn all it will), the terminal thread may read the
// machine under the clock's lock, a screen copy say, instead of waking the
// CPU thread and waiting for its answer: a frame then costs one thread's
// wake-up, not three.
//
// The CPU thread takes the lock as it parks and again before it runs on, so
// whatever runs under WhileParked sees the machine as the CPU thread left it
// and the CPU thread sees what that left behind.

#include <functional>
#include <mutex>

#include "pc/Clock.h"

namespace orvix {

class ParkingClock final : public Clock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    bool WaitUntil(Waker& waker, uint64_t seen, TimePoint deadline) override
    {
        if (beforePark_)
            beforePark_();
        {
            std::lock_guard lock(mutex_);
            parked_ = true;
        }
        const bool notified = waker.WaitUntil(seen, deadline);
        std::lock_guard lock(mutex_);
        parked_ = false;
        return notified;
    }

    // Called on the CPU thread each time it is about to park. Set while the
    // CPU thread does not run.
    void SetBeforePark(std::function<void()> hook) { beforePark_ = std::move(hook); }

    // Any other thread: runs `work` if the CPU thread is parked, holding it
    // there until `work` returns; says whether it ran.
    template <class Work>
    bool WhileParked(Work&& work)
    {
        std::lock_guard lock(mutex_);
        if (!parked_)
            return false;
        work();
        return true;
    }

private:
    std::function<void()> beforePark_;
    std::mutex mutex_;
    bool parked_ = false;
};

} // namespace orvix
