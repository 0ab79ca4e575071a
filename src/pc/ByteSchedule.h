#pragma once
// The one rule for bytes paced at a rate, as a MIDI line carries them: the
// n-th byte let through since the start is due n / rate seconds after it.
// A line does not catch up: after a stall of the thread that lets the
// bytes through (a busy host), at most kCatchUpBytes come at once, then
// the rate holds again, as if the stall had not been; never a flood of
// every byte that fell due meanwhile. The card's pacer and the merge of
// several inputs both pace by it.
// Not thread-safe: the thread that lets the bytes through owns it.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "pc/Clock.h"

namespace orvix {

class ByteSchedule {
public:
    static constexpr uint64_t kCatchUpBytes = 64;

    // 0 bytes a second: no rate, every byte is due at once.
    explicit ByteSchedule(unsigned bytesPerSecond = 0) : rate_(bytesPerSecond) {}

    unsigned rate() const { return rate_; }
    // The first byte is due at `start`.
    void StartAt(Clock::TimePoint start) { start_ = start; }
    // When the next byte is due.
    Clock::TimePoint NextDue() const { return start_ + ByteTimes(released_); }
    // The next byte may go at `now`; else `wake` is brought forward to when
    // it may. A stall longer than kCatchUpBytes' time is forgotten here.
    bool Due(Clock::TimePoint now, Clock::TimePoint& wake)
    {
        if (rate_ == 0)
            return true;
        const Clock::TimePoint due = NextDue();
        if (now < due) {
            wake = std::min(wake, due);
            return false;
        }
        const Clock::Duration slack = ByteTimes(kCatchUpBytes);
        if (now - due > slack)
            start_ += (now - due) - slack;
        return true;
    }
    bool Due(Clock::TimePoint now)
    {
        Clock::TimePoint wake = Clock::TimePoint::max();
        return Due(now, wake);
    }
    // The next byte went.
    void Released() { ++released_; }

    // How long `bytes` bytes take at the rate (not 0).
    Clock::Duration ByteTimes(uint64_t bytes) const
    {
        const auto whole = std::chrono::seconds(bytes / rate_);
        const auto part = std::chrono::nanoseconds((bytes % rate_) * 1'000'000'000ull / rate_);
        return std::chrono::duration_cast<Clock::Duration>(whole + part);
    }

private:
    unsigned rate_;
    Clock::TimePoint start_{};
    uint64_t released_ = 0;
};

} // namespace orvix
