#include "host/info/ClockTempo.h"

#include <array>

namespace orvix {

void ClockTempo::Tick(Clock::TimePoint at)
{
    if (count_ > 0) {
        const Clock::TimePoint previous = ticks_[(next_ + ticks_.size() - 1) % ticks_.size()];
        if (at - previous > kTimeout)
            count_ = 0;
    }
    ticks_[next_] = at;
    next_ = (next_ + 1) % ticks_.size();
    if (count_ < ticks_.size())
        ++count_;
    current_.reset();
    if (count_ < 2)
        return;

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

std::optional<double> ClockTempo::Bpm(Clock::TimePoint now) const
{
    if (count_ == 0 || now - ticks_[(next_ + ticks_.size() - 1) % ticks_.size()] > kTimeout)
        return std::nullopt;
    return current_;
}

} // namespace orvix
