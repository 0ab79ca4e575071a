#pragma once
// Wakes the CPU thread when a host thread hands the machine something (a
// MIDI byte, a key, a request). The CPU thread waits on it only when idle.
//
// A waiter reads the generation first, then checks for work, then waits
// for a generation other than the one it read: whatever arrives after the
// read ends the wait at once, so no wake-up is lost.
//
// A notification never takes a lock, so a real-time thread (JACK's process
// callback) may notify: it counts the generation up, and makes a system
// call only while someone waits. The waiter counts itself in before it
// looks at the generation and the notifier counts the generation up before
// it looks for waiters (both sequentially consistent), so one of them sees
// the other; the wait itself is a futex on the generation, which the
// kernel ends at once when the generation is no longer the one it read.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orvix {

class Waker {
public:
    void Notify()
    {
        generation_.fetch_add(1, std::memory_order_seq_cst);
        if (waiters_.load(std::memory_order_seq_cst) != 0)
            WakeAll();
    }

    // The generation wraps at 32 bits: a wait misses a notification only
    // if exactly 2^32 of them came between its look and its sleep.
    uint64_t Generation() const { return generation_.load(std::memory_order_seq_cst); }

    // Waits until a notification after `seen`, or the deadline; true when
    // notified.
    bool WaitUntil(uint64_t seen, std::chrono::steady_clock::time_point deadline);

private:
    void WakeAll();

    std::atomic<uint32_t> generation_{0}; // the futex word
    std::atomic<unsigned> waiters_{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
};

} // namespace orvix
