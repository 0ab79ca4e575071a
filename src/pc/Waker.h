#pragma once
// Wakes the CPU thread when a host thread hands the machine something (a
// MIDI byte, a key, a request). The CPU thread waits on it only when idle.
//
// A waiter reads the generation first, then checks for work, then waits
// for a generation other than the one it read: whatever arrives after the
// read ends the wait at once, so no wake-up is lost.

#include <atomic>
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
            generation_.fetch_add(1, std::memory_order_seq_cst);
        }
        cv_.notify_all();
    }

    uint64_t Generation() const { return generation_.load(std::memory_order_seq_cst); }

    // Waits until a notification after `seen`, or the deadline; true when
    // notified.
    bool WaitUntil(uint64_t seen, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_until(lock, deadline, [&] { return generation_.load() != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<uint64_t> generation_{0};
};

} // namespace orvix
