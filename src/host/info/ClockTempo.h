#pragma once
// The tempo a MIDI clock stream means: 24 timing clocks (F8h) make a
// quarter note. The tempo is the mean clock period over the last quarter
// note (the last 25 clocks, or as many as have come), fitted by least
// squares so that one late or early clock moves it little; a gap of more
// than a second between clocks starts the count afresh. Stop (FCh) shows
// "stopped" until a start or continue (FAh, FBh).
// Not thread-safe: the owner locks.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "pc/Clock.h"

namespace orvix {

class ClockTempo {
public:
    static constexpr std::size_t kClocksPerQuarter = 24;
    static constexpr std::chrono::seconds kTimeout{1};

    void Tick(Clock::TimePoint at);
    void Stop() { stopped_ = true; }
    void Start() { stopped_ = false; }

    // Beats per minute now; empty before two clocks, or when none has come
    // for kTimeout.
    std::optional<double> Bpm(Clock::TimePoint now);
    // The latest tempo worked out, however long ago; empty if none.
    std::optional<double> last()
    {
        Settle();
        return last_;
    }
    bool stopped() const { return stopped_; }

private:
    // The tempo is worked out when it is asked for, not at every clock (a
    // flood of clocks is read far less often than it ticks), with the same
    // tempos as at every clock: see Tick.
    void Settle();
    // The latest clock stored (count_ above 0).
    Clock::TimePoint Latest() const { return ticks_[next_ == 0 ? ticks_.size() - 1 : next_ - 1]; }

    std::array<Clock::TimePoint, kClocksPerQuarter + 1> ticks_{};
    std::size_t count_ = 0; // stored ticks, at most ticks_.size()
    std::size_t next_ = 0;  // slot of the next tick
    std::optional<double> current_;
    std::optional<double> last_;
    bool pending_ = false;   // current_ and last_ are not yet worked out for the latest clock
    std::size_t rising_ = 0; // the latest clocks that never step back, at most ticks_.size()
    bool stopped_ = false;
};

} // namespace orvix
