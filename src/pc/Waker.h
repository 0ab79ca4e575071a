#pragma once
// Wakes the CPU thread when a host thread hands the machine something (a
// MIDI byte, a key, a request). The CPU thread waits on it only when idle.
//
// A waiter reads the generation first, then checks for work, then waits
// for a generation other than the one it read: whatever arrives after the
// read ends the wait at once, so no wake-up is lost.
//
// A notification takes the lock only while someone waits: a source that
// pushes message after message into a running machine costs one atomic
// increment each. The waiter counts itself in before it looks at the
// generation and the notifier counts the generation up before it looks for
// waiters (both sequentially consistent), so one of them sees the other.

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
        generation_.fetch_add(1, std::memory_order_seq_cst);
        if (waiters_.load(std::memory_order_seq_cst) == 0)
            return;
        {
            // The waiter is between its look at the generation and its
            // sleep, or asleep: once it has released the lock it is asleep.
            std::lock_guard lock(mutex_);
        }
        cv_.notify_all();
    }

    uint64_t Generation() const { return generation_.load(std::memory_order_seq_cst); }

    // Waits until a notification after `seen`, or the deadline; true when
    // notified.
    bool WaitUntil(uint64_t seen, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        const bool notified = cv_.wait_until(lock, deadline, [&] { return generation_.load() != seen; });
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        return notified;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<unsigned> waiters_{0};
};

} // namespace orvix
