// The filter with the real binary: the card shows what the filtered stream
// shows by itself, the bytes left out are counted on --stats and in the
// JSON report, and bad lists end the run before it starts.

#include <gtest/gtest.h>

#include "host/OrvixRun.h"

namespace orvix {
namespace {

using test::RunOrvix;
using test::ScreenOfBytes;

TEST(FilterEndToEnd, TheCardShowsWhatPassesAndTheRestIsCounted)
{
    // Notes under running status, a controller, clock inside a note, a
    // sysex, a note on channel 10.
    const char* stream = "hex:903C643E64B00764F8903CF864F04301F799243F";
    const test::OrvixRun filtered = RunOrvix(
        std::string("--display cga --dump-at idle --stats --ignore controllers,clock,sysex --channels 1 --in ") +
        stream);
    ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
    test::ExpectSameScreen(filtered, ScreenOfBytes({0x90, 0x3C, 0x64, 0x3E, 0x64, 0x90, 0x3C, 0x64}));
    // 3 controller, 2 clock, 4 sysex, 3 channel 10.
    EXPECT_TRUE(filtered.ErrHas("\nend: program\nfiltered: 12\n")) << filtered.err;
    // Received is what came in, the 8 the card took and the 12 left out.
    EXPECT_TRUE(filtered.ErrHas("received: 20\n")) << filtered.err;
    EXPECT_EQ(filtered.report["filtered"], 12);

    const test::OrvixRun plain = RunOrvix(std::string("--stats --in ") + stream);
    EXPECT_TRUE(plain.ErrHas("\nfiltered: 0\n")) << plain.err;
    EXPECT_EQ(plain.report["filtered"], 0);
}

TEST(FilterEndToEnd, BadListsEndWithExitCode2)
{
    const test::OrvixRun kind = RunOrvix("--ignore notes,chords --in hex:90", false);
    EXPECT_EQ(kind.exitCode, 2);
    EXPECT_TRUE(kind.ErrHas("orvix: --ignore: takes kinds of message")) << kind.err;
    EXPECT_TRUE(kind.ErrHas("not 'chords' (see --help)\n")) << kind.err;
    const test::OrvixRun channels = RunOrvix("--channels 1-17 --in hex:90", false);
    EXPECT_EQ(channels.exitCode, 2);
    EXPECT_TRUE(channels.ErrHas("orvix: --channels: takes channels 1 to 16")) << channels.err;
}

} // namespace
} // namespace orvix
