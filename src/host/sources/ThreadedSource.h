#pragma once
// What every source thread shares: starting and stopping the thread, and
// sleeping on a clock in a way that Stop ends at once.

#include <atomic>
#include <cstdint>
#include <thread>

#include "host/sources/Source.h"
#include "pc/Waker.h"

namespace orvix {

class ThreadedSource : public Source {
public:
    explicit ThreadedSource(Clock* clock) : clock_(clock ? *clock : steadyClock_) {}
    ~ThreadedSource() override { Stop(); }

    // The wire is ended when the body returns.
    void Start(Inlet& inlet) override;
    void Stop() override;

protected:
    // Runs on the source's thread until the source has no more bytes, or it
    // is stopped, or the wire is closed.
    virtual void Body(Inlet& inlet) = 0;
    bool stopping() const { return stop_; }
    // Sleeps until `when` on the source's clock; false when stopped.
    bool SleepUntil(Clock::TimePoint when);
    Clock& clock() { return clock_; }

private:
    SteadyClock steadyClock_;
    Clock& clock_;
    Waker stopWaker_;
    Inlet* inlet_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace orvix
