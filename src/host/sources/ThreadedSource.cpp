#include "host/sources/ThreadedSource.h"

namespace orvix {

void ThreadedSource::Start(Inlet& inlet)
{
    inlet_ = &inlet;
    thread_ = std::thread([this] {
        Body(*inlet_);
        inlet_->End();
    });
}

void ThreadedSource::Stop()
{
    stop_ = true;
    stopWaker_.Notify();
    if (inlet_)
        inlet_->Close();
    if (thread_.joinable())
        thread_.join();
    // Stopped for good: a later Stop (the destructor's) must not touch a
    // wire that may be gone by then.
    inlet_ = nullptr;
}

bool ThreadedSource::SleepUntil(Clock::TimePoint when)
{
    for (;;) {
        const uint64_t seen = stopWaker_.Generation();
        if (stop_)
            return false;
        if (clock_.Now() >= when)
            return true;
        clock_.WaitUntil(stopWaker_, seen, when);
    }
}

} // namespace orvix
