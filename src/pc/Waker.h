#pragma once
// Wakes the CPU thread when a host thread hands the machine something (a
// MIDI byte, a key, a request). The CPU thread waits on it only when idle.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvix {

class Waker {
public:
    void Notify()
    {
        {
            std::lock_guard lock(mutex_);
            ++generation_;
        }
        cv_.notify_all();
    }

    uint64_t Generation()
    {
        std::lock_guard lock(mutex_);
        return generation_;
    }

    // Waits until a notification after `seen`, or the timeout.
    void WaitAfter(uint64_t seen, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return generation_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t generation_ = 0;
};

} // namespace orvix
