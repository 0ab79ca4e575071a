#include "host/info/ClockTempo.h"

#include <algorithm>
#include <array>

namespace orvix {

void ClockTempo::Tick(Clock::TimePoint at)
{
    bool restart = false, later = false;
    if (count_ > 0) {
        const Clock::TimePoint previous = Latest();
        restart = at - previous > kTimeout;
        later = at > previous;
        rising_ = !restart && at >= previous ? std::min(rising_ + 1, ticks_.size()) : 1;
    } else {
        rising_ = 1;
    }
    const std::size_t count = restart ? 1 : std::min(count_ + 1, ticks_.size());
    // A clock later than the one before, in a count of two or more that
    // never steps back, tells a tempo for sure (its covariance is at least
    // half its first-to-last span, far above any rounding), which stands
    // for the tempos before it; any other clock may tell none, so the
    // tempo before it is worked out first.
    if (!(later && count >= 2 && rising_ >= count))
        Settle();
    ticks_[next_] = at;
    next_ = next_ + 1 == ticks_.size() ? 0 : next_ + 1;
    count_ = count;
    current_.reset();
    pending_ = count_ >= 2;
}

void ClockTempo::Settle()
{
    if (!pending_)
        return;
    pending_ = false;

    // Least-squares slope of time over clock number: the mean period. Each
    // time is read and made seconds once, oldest first, and the sums are
    // taken in that order.
    const std::size_t first = (next_ + ticks_.size() - count_) % ticks_.size();
    const Clock::TimePoint origin = ticks_[first];
    std::array<double, kClocksPerQuarter + 1> times;
    for (std::size_t i = 0, slot = first; i < count_; ++i) {
        times[i] = std::chrono::duration<double>(ticks_[slot] - origin).count();
        if (++slot == ticks_.size())
            slot = 0;
    }
    const double n = double(count_);
    const double meanIndex = (n - 1) / 2;
    double meanTime = 0;
    for (std::size_t i = 0; i < count_; ++i)
        meanTime += times[i];
    meanTime /= n;
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        covariance += (double(i) - meanIndex) * (times[i] - meanTime);
        variance += (double(i) - meanIndex) * (double(i) - meanIndex);
    }
    const double period = covariance / variance;
    if (period <= 0)
        return; // clocks that came all at once tell no tempo
    current_ = 60.0 / (period * double(kClocksPerQuarter));
    last_ = current_;
}

std::optional<double> ClockTempo::Bpm(Clock::TimePoint now)
{
    Settle();
    if (count_ == 0 || now - Latest() > kTimeout)
        return std::nullopt;
    return current_;
}

} // namespace orvix
