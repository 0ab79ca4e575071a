#pragma once
// How long after a frame that changed the screen the next one may be asked
// for, when not a frame period. Frames come at most one a frame period; two
// kinds of screen need fewer:
//   status row  frames whose only change is on the status row (the top
//               row: a clock's count, say), kStatusRowFrames of them in a
//               row, are followed by the next kStatusRowPeriod later; a
//               frame with any other change ends the run.
//   flood       frames that each changed the screen with at least
//               kFloodBytes taken by the card since the frame before (about
//               a pane's worth of lines, more than anyone reads as they
//               scroll by), kFloodFrames of them in a row, are followed by
//               the next kFloodPeriod later, a third of the frames and of
//               their cost; a frame with fewer bytes ends the run.
// A quiet screen's next change is drawn at once either way, and input that
// comes slower keeps every frame.

#include <chrono>
#include <cstdint>

namespace orvix {

class FrameSpacing {
public:
    using Duration = std::chrono::microseconds;
    static constexpr Duration kStatusRowPeriod = std::chrono::milliseconds{1000 / 18};
    static constexpr unsigned kStatusRowFrames = 3;
    static constexpr unsigned kFloodFrames = 4;
    static constexpr uint64_t kFloodBytes = 30;

    explicit FrameSpacing(Duration framePeriod) : floodPeriod_(3 * framePeriod) {}

    // After each frame drawn: whether it changed the screen, whether only its
    // top row changed, and the bytes the card took since the frame before
    // (the first frame has neither). Returns how long after this frame was
    // asked for the next may be, or zero for a frame period.
    Duration AfterFrame(bool changed, bool topRowOnly, uint64_t bytes)
    {
        floodFrames_ = changed && bytes >= kFloodBytes ? floodFrames_ + 1 : 0;
        if (!changed)
            return Duration::zero(); // the status row's run goes on
        statusRowFrames_ = topRowOnly ? statusRowFrames_ + 1 : 0;
        if (statusRowFrames_ >= kStatusRowFrames)
            return kStatusRowPeriod;
        if (floodFrames_ >= kFloodFrames)
            return floodPeriod_;
        return Duration::zero();
    }

private:
    Duration floodPeriod_;
    unsigned statusRowFrames_ = 0;
    unsigned floodFrames_ = 0;
};

} // namespace orvix
