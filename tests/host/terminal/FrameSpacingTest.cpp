/*
 * Feeds runs of frames to FrameSpacing and checks the spacing returned after each one. The answer
 * depends on the frames that came before, so every case starts with a fresh object and sends its
 * frames through in order. Two kinds of run are covered: changes confined to the top row, and
 * frames of many bytes.
 */
#include "host/terminal/FrameSpacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvix {
namespace {

using Duration = FrameSpacing::Duration;
constexpr Duration kPeriod{16'666};

struct Frame {
    bool changed;
    bool topRowOnly;
    uint64_t bytes;
    Duration next; // what AfterFrame says
};

// Each case is a run of frames, each with the spacing that must follow it.
TEST(FrameSpacing, StatusRowAndFloodRunsSpaceTheirFramesAndEndAsTheySay)
{
    constexpr Duration status = FrameSpacing::kStatusRowPeriod;
    // For the period used here that is 3 * 16'666 = 49'998.
    constexpr Duration flood = 3 * kPeriod;
    constexpr Duration none = Duration::zero();
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    // The flood's edge lies between 30 bytes, which still count, and 29, which end it. The frame
    // after a broken run shows that counting starts over: after three frames of 51 bytes and an
    // unchanged one, the next 51 would be the fourth and give the flood spacing if the count had
    // been kept.
    const Case cases[] = {
        {"a clock: the third status-row frame on",
         {{true, true, 1, none}, {true, true, 1, none}, {true, true, 1, status}, {true, true, 1, status}}},
        {"unchanged frames between do not end the status row's run",
         {{true, true, 1, none}, {false, false, 0, none}, {true, true, 1, none}, {true, true, 1, status}}},
        {"any other change ends it",
         {{true, true, 1, none}, {true, true, 1, none}, {true, true, 1, status}, {true, false, 3, none},
          {true, true, 1, none}}},
        {"a flood: the fourth frame of 30 bytes or more on",
         {{true, false, 30, none}, {true, false, 51, none}, {true, false, 51, none}, {true, false, 51, flood},
          {true, false, 150, flood}}},
        {"a frame with fewer bytes ends the flood",
         {{true, false, 51, none}, {true, false, 51, none}, {true, false, 51, none}, {true, false, 51, flood},
          {true, false, 29, none}, {true, false, 51, none}}},
        {"so does a frame that changed nothing, whatever came",
         {{true, false, 51, none}, {true, false, 51, none}, {true, false, 51, none}, {false, false, 51, none},
          {true, false, 51, none}}},
        {"a steady player below the flood keeps every frame",
         {{true, false, 9, none}, {true, false, 9, none}, {true, false, 9, none}, {true, false, 9, none},
          {true, false, 9, none}}},
    };
    for (const Case& c : cases) {
        FrameSpacing spacing(kPeriod);
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            // Compared as counts, so that a failure prints plain numbers.
            EXPECT_EQ(spacing.AfterFrame(f.changed, f.topRowOnly, f.bytes).count(), f.next.count())
                << c.name << ", frame " << i;
        }
    }
}

} // namespace
} // namespace orvix
