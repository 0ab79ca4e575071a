// The filter in front of the card: streams in, the bytes the card is given
// out, and the bytes left out; the lists --ignore and --channels take; and
// the filter on a wire, behind the taps.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "host/filter/MidiFilter.h"
#include "host/inlet/Inlet.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds settings from the text of the two lists. An empty ignore is not parsed, so
// settings.ignored keeps its default; the channel list is parsed in every call, and 1-16 leaves no
// channel out. A list that does not parse fails the test with the parser's own words.
FilterSettings Settings(const std::string& ignore, const std::string& channels = "1-16")
{
    FilterSettings settings;
    std::string error;
    if (!ignore.empty()) {
        EXPECT_TRUE(ParseIgnoredKinds(ignore, settings.ignored, error)) << error;
    }
    EXPECT_TRUE(ParseChannelList(channels, settings.channels, error)) << error;
    return settings;
}

TEST(MidiFilter, WhatPassesKeepsItsMeaning)
{
    struct Case {
        const char* what;
        const char* ignore;
        const char* channels;
        Bytes in;
        Bytes out;
        // Bytes, not messages: in each case below in.size() is out.size() plus this, for instance
        // 11 = 6 + 5 in the second.
        uint64_t filtered;
    };
    // Some expectations rest on the card's state differing from the source's. With common ignored,
    // F6 goes, but the card still has 90h in force and would take 3E 64 as a note, so they go too:
    // 3 bytes. With notes ignored, the F0 01 that the source cut short with 90 3C 64 is still open
    // at the card; the F7 after it would make that sysex whole, so it is counted with the note: 4
    // bytes.
    const Case cases[] = {
        {"nothing left out: the stream as it came, strays and cut messages too",
         "",
         "1-16",
         {0x3C, 0x90, 0x3C, 0x64, 0x3E, 0x64, 0x90, 0x40, 0xF6, 0x05, 0xF7, 0xF0, 0x01, 0xF7},
         {0x3C, 0x90, 0x3C, 0x64, 0x3E, 0x64, 0x90, 0x40, 0xF6, 0x05, 0xF7, 0xF0, 0x01, 0xF7},
         0},
        {"a message left out whole, running status after it too",
         "controllers",
         "1-16",
         {0x90, 0x3C, 0x64, 0xB0, 0x07, 0x64, 0x08, 0x40, 0x90, 0x3E, 0x64},
         {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64},
         5},
        {"A under running status, B left out, C with A's status: C keeps its status byte",
         "controllers",
         "1-16",
         {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xB0, 0x07, 0x64, 0x90, 0x40, 0x64},
         {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x90, 0x40, 0x64},
         3},
        {"a real-time byte left out inside a message leaves it whole",
         "clock",
         "1-16",
         {0x90, 0xF8, 0x3C, 0xF8, 0x64, 0x3E, 0xFA, 0x64},
         {0x90, 0x3C, 0x64, 0x3E, 0x64},
         3},
        {"running status runs on across a real-time byte left out",
         "realtime",
         "1-16",
         {0xB0, 0x07, 0x64, 0xFE, 0x0A, 0x40, 0xFF},
         {0xB0, 0x07, 0x64, 0x0A, 0x40},
         2},
        {"clock is F8h, start, continue and stop; sensing and reset pass",
         "clock",
         "1-16",
         {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0xF9},
         {0xFE, 0xFF, 0xF9},
         4},
        {"sensing alone", "sensing", "1-16", {0xF8, 0xFE, 0xFE}, {0xF8}, 2},
        {"channels: other channels' messages out, system messages pass",
         "",
         "1-4,10",
         {0x90, 0x3C, 0x64, 0x94, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0x99, 0x24, 0x40, 0xC3, 0x05},
         {0x90, 0x3C, 0x64, 0xF8, 0x99, 0x24, 0x40, 0xC3, 0x05},
         5},
        {"a left-out message's running status: the next kept one brings its own",
         "",
         "1",
         {0x90, 0x3C, 0x64, 0x91, 0x3C, 0x64, 0x3E, 0x64, 0x90, 0x40, 0x64},
         {0x90, 0x3C, 0x64, 0x90, 0x40, 0x64},
         5},
        {"each kind by its name",
         "aftertouch,programs,bend",
         "1-16",
         {0xA0, 0x3C, 0x10, 0xD0, 0x20, 0xC0, 0x05, 0x06, 0xE0, 0x00, 0x40, 0x80, 0x3C, 0x40},
         {0x80, 0x3C, 0x40},
         11},
        {"notes are note-on and note-off",
         "notes",
         "1-16",
         {0x80, 0x3C, 0x40, 0x90, 0x3C, 0x64, 0xB0, 0x07, 0x64},
         {0xB0, 0x07, 0x64},
         6},
        {"sysex whole, with its end, a real-time byte inside still passes",
         "sysex",
         "1-16",
         {0xF0, 0x43, 0xF8, 0x10, 0xF7, 0x90, 0x3C, 0x64},
         {0xF8, 0x90, 0x3C, 0x64},
         4},
        {"a system common left out ends running status: what follows stays of no message",
         "common",
         "1-16",
         {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x64, 0x90, 0x40, 0x64},
         {0x90, 0x3C, 0x64, 0x90, 0x40, 0x64},
         3},
        {"song position, song select, time code are common",
         "common",
         "1-16",
         {0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF1, 0x21, 0xF4, 0xF8},
         {0xF8},
         8},
        {"a stray F7 passes where it ends nothing at the card",
         "notes",
         "1-16",
         {0xF7, 0xF0, 0x01, 0x90, 0x3C, 0x64, 0xF7, 0xF6},
         {0xF7, 0xF0, 0x01, 0xF6},
         4},
        {"a message left out that cut a kept one short: the next byte keeps it cut",
         "controllers",
         "1-16",
         {0x90, 0x3C, 0xB0, 0x07, 0x64, 0x40, 0xC0, 0x05},
         {0x90, 0x3C, 0xC0, 0x05},
         4},
        {"a stray F7 ignored with sysex", "sysex", "1-16", {0xF7, 0xC0, 0x05}, {0xC0, 0x05}, 1},
    };
    for (const Case& c : cases) {
        MidiFilter filter(Settings(c.ignore, c.channels));
        const std::span<const uint8_t> out = filter.Pass(c.in);
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.out) << c.what;
        EXPECT_EQ(filter.filtered(), c.filtered) << c.what;
        // Decided by status alone, a kept message under running status
        // always finds the card holding that status: no byte goes back.
        EXPECT_EQ(filter.restored(), 0u) << c.what;
        // A byte at a time: the same bytes, whatever the pushes.
        MidiFilter bytewise(Settings(c.ignore, c.channels));
        Bytes joined;
        // Decisions have to hold over calls: a data byte pushed alone is judged by a status that
        // came in an earlier push. Each part is copied before the next Pass, since a span does not
        // own its bytes.
        for (uint8_t byte : c.in) {
            const std::span<const uint8_t> part = bytewise.Pass({&byte, 1});
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, c.out) << c.what << " (a byte at a time)";
    }
}

// The whole messages of a stream, as a receiver frames them: each with the
// status in force first, a real-time byte where it completes.
std::vector<Bytes> WholeMessages(std::span<const uint8_t> stream)
{
    // For example, 90 3C F8 64 3E 64 gives F8, then 90 3C 64, then 90 3E 64: the clock leaves
    // current untouched, and 3E starts a message with the status put in front.
    std::vector<Bytes> whole;
    MidiFramer framer;
    Bytes current;
    for (const uint8_t byte : stream) {
        const MidiFramed f = framer.Feed(byte);
        if (f.role == MidiRole::RealTime) {
            whole.push_back({byte});
            continue;
        }
        if (f.role == MidiRole::Stray)
            continue;
        // A start replaces what current holds, which is how a message cut short drops out: it did
        // not complete, so it was not added to the result.
        if (f.starts)
            current.assign(1, f.status);
        // A status byte is already in current as f.status, and would go in twice.
        if (f.role != MidiRole::Status)
            current.push_back(byte);
        if (f.completes)
            whole.push_back(current);
    }
    return whole;
}

// Any stream, any settings: the card frames exactly the whole messages of
// the source that pass, in their order, and every byte is passed or counted.
TEST(MidiFilter, RandomStreamsKeepEveryWholeMessageThatPasses)
{
    // A fixed seed and plain remainders give the same streams in each run of the test, so the run
    // number in a failure is enough to find its stream again.
    std::mt19937 random(19);
    // Half the bytes are data; of the rest, half come from this list and half from the whole range
    // 80h to FFh. The list makes a sysex's start and end frequent enough to meet within 63 bytes.
    const uint8_t common[] = {0x90, 0x91, 0xB0, 0xC0, 0xE0, 0xF0, 0xF7, 0xF8, 0xFE, 0xF2, 0xF3, 0xF6, 0xF4, 0xFA};
    for (int run = 0; run < 3000; ++run) {
        FilterSettings settings;
        settings.ignored = uint16_t(random() & 0x3FF);
        // One bit for each channel, bit 0 for channel 1. One run in four opens all sixteen, which
        // a random number would seldom do.
        settings.channels = uint16_t(random() % 4 == 0 ? 0xFFFF : random());
        Bytes in(random() % 64);
        for (uint8_t& byte : in)
            byte = random() % 2   ? uint8_t(random() % 0x80)
                   : random() % 2 ? common[random() % std::size(common)]
                                  : uint8_t(0x80 + random() % 0x80);
        MidiFilter filter(settings);
        Bytes out;
        for (std::size_t done = 0; done < in.size();) {
            // Pushes of 1 to 8 bytes split messages at arbitrary places; at least one byte goes
            // each round, so the loop ends.
            const std::size_t n = std::min<std::size_t>(in.size() - done, 1 + random() % 8);
            const std::span<const uint8_t> part = filter.Pass(std::span(in).subspan(done, n));
            out.insert(out.end(), part.begin(), part.end());
            done += n;
        }
        std::vector<Bytes> want;
        // message[0] is a status byte even under running status, because WholeMessages puts it
        // there, so Passes can judge by it. Strays and messages cut short are outside this
        // comparison; the byte count below takes them in.
        for (const Bytes& message : WholeMessages(in))
            if (settings.Passes(message[0]))
                want.push_back(message);
        ASSERT_EQ(WholeMessages(out), want) << "run " << run;
        // Status bytes the filter puts back are in the output but did not come from the source, so
        // they are added on the source's side of the balance.
        ASSERT_EQ(out.size() + filter.filtered(), in.size() + filter.restored()) << "run " << run;
        // With nothing to leave out, equal messages are not enough: strays and unfinished messages
        // must come through too, byte for byte.
        if (!settings.Any()) {
            ASSERT_EQ(out, in) << "run " << run;
        }
    }
}

TEST(MidiFilter, ListsAndTheirErrors)
{
    struct Case {
        const char* option;
        const char* value;
        const char* error; // empty: taken
    };
    const Case cases[] = {
        {"--ignore", "notes,clock,realtime", ""},
        {"--ignore", "sysex", ""},
        {"--ignore", "note",
         "orvix: --ignore: takes kinds of message, comma-separated, from notes|aftertouch|"
         "controllers|programs|bend|sysex|common|clock|sensing|realtime, not 'note' (see --help)\n"},
        {"--ignore", "notes,", "not ''"},
        {"--ignore", "", "--ignore needs a value"},
        {"--channels", "1-4,10", ""},
        {"--channels", "16", ""},
        {"--channels", "0",
         "orvix: --channels: takes channels 1 to 16 and ranges of them, comma-separated "
         "(such as 1-4,10), not '0' (see --help)\n"},
        {"--channels", "17", "not '17'"},
        // Leading zeros, however many, are the same number.
        {"--channels", "01,001-0016", ""},
        {"--channels", "00", "not '00'"},
        {"--channels", "0017", "not '0017'"},
        {"--channels", "100", "not '100'"},
        {"--channels", "4-1", "not '4-1'"},
        {"--channels", "1-", "not '1-'"},
        {"--channels", "1,,2", "not ''"},
        {"--channels", "x\x1b", "not 'x\\e'"},
    };
    for (const Case& c : cases) {
        HostOptions options;
        const char* argv[] = {"orvix", c.option, c.value};
        const ParseResult r = ParseHostOptions(3, argv, options);
        if (*c.error == 0) {
            EXPECT_EQ(r.action, ParseResult::Action::Run) << c.option << " " << c.value << ": " << r.message;
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << c.value;
        EXPECT_NE(r.message.find(c.error), std::string::npos) << r.message;
        // The first line break is also the last character, so the message is a single line. An
        // escape byte in the value is expected as the two characters \e, not raw.
        EXPECT_EQ(r.message.find('\n'), r.message.size() - 1) << r.message;
    }

    HostOptions options;
    const char* argv[] = {"orvix", "--ignore", "notes,sensing", "--channels", "2-3,10"};
    ASSERT_EQ(ParseHostOptions(5, argv, options).action, ParseResult::Action::Run);
    // Channel n is bit n - 1, so 2-3,10 gives bits 1, 2 and 9, which is 206h.
    EXPECT_EQ(options.filter.channels, (1u << 1) | (1u << 2) | (1u << 9));
    // 90h is out twice over, as a note and as channel 1. Below, B1h is channel 2 and passes, while
    // B0h is channel 1 and does not. F8h passes because a system byte has no channel: its low
    // digit 8 is not read as channel 9.
    EXPECT_FALSE(options.filter.Passes(0x90));
    EXPECT_FALSE(options.filter.Passes(0xFE));
    EXPECT_TRUE(options.filter.Passes(0xB1));
    EXPECT_FALSE(options.filter.Passes(0xB0));
    EXPECT_TRUE(options.filter.Passes(0xF8));
    EXPECT_TRUE(HostOptions{}.filter.Passes(0x90));
    EXPECT_FALSE(HostOptions{}.filter.Any());
}

// In the inlet: the taps see what the source pushed, the queued taps and
// the card what passed; a push larger than the stage takes at once comes
// through whole.
TEST(MidiFilter, OnTheWireBehindTheTaps)
{
    // Collects by appending, so the check comes out the same whether a push is delivered in one
    // piece or in several.
    struct Keep final : InletTap {
        Bytes bytes;
        void Delivered(std::span<const uint8_t> b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
    };
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Recorded, 1 << 16);
    Inlet inlet(wire);
    Keep before, after;
    MidiFilter filter(Settings("clock"));
    inlet.AddTap(before);
    inlet.SetStage(&filter);
    inlet.AddQueuedTap(after);
    Bytes in;
    // The stream repeats F8 C0 02 03: a clock, a program change, and 03 under running status.
    // Where i % 128 is 127, the last is 01 instead. Three chunks make the push larger than the
    // stage takes at once, so the filter's state has to carry from one chunk to the next.
    for (std::size_t i = 0; i < 3 * InletStage::kChunk; ++i)
        in.push_back(i % 4 == 0 ? 0xF8 : i % 4 == 1 ? 0xC0 : uint8_t(i % 128 >= 0x7F ? 1 : i % 4));
    Bytes want;
    for (uint8_t b : in)
        if (b != 0xF8)
            want.push_back(b);
    ASSERT_TRUE(inlet.Push(in));
    EXPECT_EQ(before.bytes, in);
    EXPECT_EQ(after.bytes, want);
    Bytes queued;
    for (uint8_t b = 0; wire.Take(b);)
        queued.push_back(b);
    EXPECT_EQ(queued, want);
    EXPECT_EQ(filter.filtered(), in.size() - want.size());
}

} // namespace
} // namespace orvix
