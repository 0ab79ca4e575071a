// The time of bytes that carry none of their own: where a MIDI line at the
// rate would have carried them, never before they came.

#include <gtest/gtest.h>

#include <chrono>

#include "host/sources/LineTime.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

TEST(LineTime, BytesStandWhereTheLineCarriesThemNeverBeforeTheyCame)
{
    struct Case {
        const char* what;
        Rate rate;
        Clock::Duration perByte;
    };
    const Case cases[] = {
        {"max: a MIDI cable's rate", Rate::Max(), 320us},
        {"wire", Rate::PerSecond(kWireBytesPerSecond), 320us},
        {"a rate of its own", Rate::PerSecond(1000), 1ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineTime line(c.rate);
        EXPECT_EQ(line.perByte(), c.perByte);
        // A file read in one go: one byte after another at the line's rate.
        SourceTime time = line.Next(0s, 100);
        EXPECT_EQ(time.at, 0s);
        EXPECT_EQ(time.perByte, c.perByte);
        EXPECT_EQ(line.Next(0s, 10).at, 100 * c.perByte);
        // Bytes that come later than the line could carry them keep the time
        // they came; bytes that come sooner wait for the line.
        EXPECT_EQ(line.Next(5s, 1).at, 5s);
        EXPECT_EQ(line.Next(5s, 1).at, 5s + c.perByte);
    }
}

} // namespace
} // namespace orvix
