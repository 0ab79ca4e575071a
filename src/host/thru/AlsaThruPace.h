#pragma once
// How fast the ALSA thru sends: no faster than a MIDI cable carries bytes,
// after a burst of up to kBurst. The sequencer puts an event into a
// receiver's queue at once or not at all, tells the sender nothing of the
// room left there, and empties a queue that overflowed whole at the
// receiver's next read: a thru that sent as fast as a recorded source
// delivers would lose a slow receiver's messages by the hundred. At a
// cable's pace every receiver made for MIDI keeps up.

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace orvix {

class AlsaThruPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kBytesPerSecond = 3125; // 31250 baud, 10 bits a byte
    static constexpr double kBurst = 1024;

    // How many bytes may go at `now`.
    std::size_t Allowed(Clock::time_point now)
    {
        if (started_) {
            const double seconds = std::chrono::duration<double>(now - last_).count();
            credit_ = std::min(kBurst, credit_ + std::max(0.0, seconds) * kBytesPerSecond);
        }
        started_ = true;
        last_ = now;
        return std::size_t(credit_);
    }
    // `bytes` (at most the last Allowed) went.
    void Spend(std::size_t bytes) { credit_ = std::max(0.0, credit_ - double(bytes)); }

private:
    double credit_ = kBurst;
    Clock::time_point last_{};
    bool started_ = false;
};

} // namespace orvix
