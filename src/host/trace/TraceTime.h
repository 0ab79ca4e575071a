#pragma once
// The times of the message trace: what the trace asks, once a push, on the
// source's thread, for the bytes being pushed. ArrivalTime answers with the
// time they arrive; a source that keeps time of its own (an SMF's event
// times, JACK's frame time, ALSA's event time) can answer with that.

#include <chrono>
#include <cstdint>

#include "pc/Clock.h"

namespace orvix {

class TraceTime {
public:
    virtual ~TraceTime() = default;
    // Microseconds from the trace's zero to the bytes pushed now.
    virtual uint64_t MicrosOfPush() = 0;
};

// Arrival on the clock, from the moment this was made.
class ArrivalTime final : public TraceTime {
public:
    explicit ArrivalTime(Clock& clock) : clock_(clock), start_(clock.Now()) {}
    // Zero now: as the source starts, so that arrival times and the
    // source's own share one zero. Before any push.
    void Restart() { start_ = clock_.Now(); }
    uint64_t MicrosOfPush() override
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(clock_.Now() - start_).count());
    }

private:
    Clock& clock_;
    Clock::TimePoint start_;
};

} // namespace orvix
