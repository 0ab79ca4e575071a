#include "pc/Waker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace orvix {

namespace {
uint32_t* Word(std::atomic<uint32_t>& word)
{
    return reinterpret_cast<uint32_t*>(&word);
}
} // namespace

void Waker::WakeAll()
{
    syscall(SYS_futex, Word(generation_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool Waker::WaitUntil(uint64_t seen, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const uint32_t expected = uint32_t(seen);
    // steady_clock is CLOCK_MONOTONIC, the clock of FUTEX_WAIT_BITSET's
    // absolute timeout. A deadline past a day is a day away.
    const auto now = steady_clock::now();
    deadline = std::min(deadline, now + hours(24));
    const auto since = deadline.time_since_epoch();
    const auto secs = duration_cast<seconds>(since);
    const timespec until{time_t(secs.count()), long(duration_cast<nanoseconds>(since - secs).count())};
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    bool notified = false;
    for (;;) {
        if (generation_.load(std::memory_order_seq_cst) != expected) {
            notified = true;
            break;
        }
        if (syscall(SYS_futex, Word(generation_), FUTEX_WAIT_BITSET_PRIVATE, expected, &until, nullptr,
                    FUTEX_BITSET_MATCH_ANY) != 0 &&
            errno != EAGAIN && errno != EINTR) {
            // The deadline has passed (or cannot be waited for).
            notified = generation_.load(std::memory_order_seq_cst) != expected;
            break;
        }
        // Woken, interrupted, or the word had moved already: look again.
    }
    waiters_.fetch_sub(1, std::memory_order_relaxed);
    return notified;
}

} // namespace orvix
