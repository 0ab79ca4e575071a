#pragma once
// The producer's half of the outputs' one rule (OutputWriter.h), for an
// output that queues under a lock of its own (the trace, the capture):
// whether a producer that finds the queue full may wait for room. It waits
// only where the source is recorded (WhenFull::Wait), and never once the
// end of the run is asked for (StopHolding). The owner's mutex guards it;
// StopHolding wakes the producers waiting on the owner's condition.

#include <condition_variable>
#include <mutex>

#include "host/output/OutputWriter.h"

namespace orvix {

class ProducerHold {
public:
    ProducerHold(std::mutex& mutex, std::condition_variable& space) : mutex_(mutex), space_(space) {}

    // Before the first byte: what the producer does while the queue is full.
    void SetWhenFull(WhenFull whenFull)
    {
        std::lock_guard lock(mutex_);
        whenFull_ = whenFull;
    }
    // Any thread: the run is ending; from now on a full queue drops.
    void StopHolding()
    {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        space_.notify_all();
    }
    // Under the owner's mutex.
    bool mayWait() const { return whenFull_ == WhenFull::Wait && holding_; }

private:
    std::mutex& mutex_;
    std::condition_variable& space_;
    WhenFull whenFull_ = WhenFull::Wait;
    bool holding_ = true;
};

} // namespace orvix
