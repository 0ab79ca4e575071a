/*
 * Checks the exact text DrawHostLine builds from one hand-filled InfoReading, changed midway and
 * reused, plus differing source details, so spacing and order of parts are pinned.
 */
#include "host/info/HostLine.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

TEST(HostLine, DrawnLine)
{
    InfoReading reading;
    // Shown with one decimal, so 119.96 rounds to 120.0.
    reading.bpm = 119.96;
    reading.bytesPerSecond = 96;
    reading.messagesPerSecond = 48;
    reading.bytes = 1234;
    reading.messages = 567;
    EXPECT_EQ(DrawHostLine(reading, {"demo", "connected", 3, {}, {}, {}}),
              "120.0 BPM | 96 B/s 48 msg/s | 1234 B 567 msg 3 dropped | demo connected");
    // A filtered count adds its own words after the dropped count; left empty, as above, it adds
    // nothing.
    EXPECT_EQ(DrawHostLine(reading, {"demo", "connected", 3, 12, {}, {}}),
              "120.0 BPM | 96 B/s 48 msg/s | 1234 B 567 msg 3 dropped 12 filtered | demo connected");
    reading.bpm.reset();
    reading.sensingLost = true;
    // The escape byte in the name must come out as the visible characters \e, not raw.
    EXPECT_EQ(DrawHostLine(reading, {"raw:\x1b]2;x", "gone", 0, {}, {}, {}}),
              "sensing lost | 96 B/s 48 msg/s | 1234 B 567 msg 0 dropped | raw:\\e]2;x gone");
    // The source's notice, then a thru in trouble, before the counters.
    EXPECT_EQ(DrawHostLine(reading, {"demo", "gone", 0, {}, "went \x07" "away", "thru: stalled"}),
              "orvix: went \\x07away | thru: stalled | sensing lost | 96 B/s 48 msg/s | 1234 B 567 msg 0 dropped | demo gone");
    // Without a notice the "orvix: " prefix goes too.
    EXPECT_EQ(DrawHostLine(reading, {"demo", "gone", 0, {}, {}, "thru: stalled"}),
              "thru: stalled | sensing lost | 96 B/s 48 msg/s | 1234 B 567 msg 0 dropped | demo gone");
}

} // namespace
} // namespace orvix
