/*
 * Sends timed bytes through SmfTrackEncoder and reads the result back with ReadSmf, so the encoder
 * is judged by what a reader gets from its track. Each test frames its pushes with a FramedPushes,
 * hands bytes and messages to Add and calls Finish; only then does ReadBack take the track and
 * wrap it as a file. What comes back is compared by its bytes, its split into events, or its
 * times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/capture/SmfTrackEncoder.h"
#include "host/framing/FramedPushes.h"
#include "host/sources/SmfReader.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

struct Arrival {
    Bytes bytes;
    uint64_t atMicroseconds;
    bool cutAfter = false; // a flush comes after these bytes
};

// The events as a format 0 file, read back.
SmfSong ReadBack(SmfTrackEncoder& encoder)
{
    Bytes track;
    encoder.Take(track);
    // The track is closed here with delta 0 and the end-of-track event FF 2F 00, which must lie
    // inside the length written below.
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Format 0, one track, 01E0h = 480 ticks to a quarter note: at the default tempo of half a
    // second to the quarter, that makes 960 ticks a second.
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(uint8_t(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    SmfSong song;
    SmfDamage damage;
    EXPECT_TRUE(ReadSmf(file, song, damage)) << damage.offset << ": " << damage.what;
    return song;
}

Bytes Stream(const SmfSong& song)
{
    Bytes out;
    for (const SmfEvent& event : song.events) {
        const auto bytes = song.Bytes(event);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

TEST(SmfTrackEncoder, EveryStreamReadsBackByteForByte)
{
    const Bytes longSysex = [] {
        Bytes b{0xF0};
        b.insert(b.end(), 10'000, 0x55);
        b.push_back(0xF7);
        return b;
    }();
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
    };
    const Case cases[] = {
        {"running status", {{{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x00}, 0}}},
        {"real time inside a message", {{{0x90, 0x3C, 0xF8, 0x64, 0xFE}, 10}}},
        {"message split over arrivals", {{{0xB0, 0x07}, 0}, {{0x64, 0xC0}, 3000}, {{0x05}, 9000}}},
        {"message cut by a flush", {{{0xE0, 0x00}, 0, true}, {{0x40}, 500'000}}},
        {"sysex, whole and cut short", {{{0xF0, 0x41, 0x10, 0xF7, 0xF0, 0x43, 0x90, 0x3C, 0x64}, 0}}},
        {"sysex over a flush", {{{0xF0, 0x01, 0x02}, 0, true}, {{0x03, 0xF7}, 400'000}}},
        {"long sysex", {{longSysex, 5}}},
        {"system common and strays", {{{0xF2, 0x10, 0x02, 0xF3, 0x01, 0xF6, 0xF7, 0x3C, 0xF4, 0xF5, 0xFF}, 0}}},
        {"data before any status", {{{0x3C, 0x40, 0x00}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmfTrackEncoder encoder;
        // New for each case but kept over its arrivals, because framing carries on between pushes:
        // in the split message, the 64h at 3000 completes the B0 07 that came at 0.
        FramedPushes framed;
        Bytes sent;
        for (const Arrival& a : c.arrivals) {
            encoder.Add(a.bytes, framed.Of(a.bytes), a.atMicroseconds);
            sent.insert(sent.end(), a.bytes.begin(), a.bytes.end());
            if (a.cutAfter)
                encoder.Cut(a.atMicroseconds + 1'000'000);
        }
        encoder.Finish();
        EXPECT_EQ(Stream(ReadBack(encoder)), sent);
    }
}

TEST(SmfTrackEncoder, WholeMessagesAreEventsOfTheirOwnAtTheTimeOfTheirFirstByte)
{
    SmfTrackEncoder encoder;
    FramedPushes framed;
    const auto add = [&](const Bytes& bytes, uint64_t at) { encoder.Add(bytes, framed.Of(bytes), at); };
    // The last byte comes 2000 microseconds after the first, more than the 1042 allowed below, so
    // a time taken from the last byte would fail.
    add(Bytes{0x90, 0x3C}, 1'000'000);
    add(Bytes{0x64}, 1'002'000);
    add(Bytes{0xF0, 0x7E, 0xF7, 0x3E, 0x64}, 2'500'000);
    encoder.Finish();
    const SmfSong song = ReadBack(encoder);
    ASSERT_EQ(song.events.size(), 3u);
    const auto bytes = [&](std::size_t i) {
        const auto b = song.Bytes(song.events[i]);
        return Bytes(b.begin(), b.end());
    };
    EXPECT_EQ(bytes(0), (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(bytes(1), (Bytes{0xF0, 0x7E, 0xF7}));
    EXPECT_EQ(bytes(2), (Bytes{0x3E, 0x64})); // running status: as it stands
    // A tick is 1/960 s: times come back within a tick.
    EXPECT_NEAR(double(song.events[0].atMicroseconds), 1'000'000, 1042);
    EXPECT_NEAR(double(song.events[1].atMicroseconds), 2'500'000, 1042);
}

TEST(SmfTrackEncoder, LongSilencesAreBridged)
{
    SmfTrackEncoder encoder;
    FramedPushes framed;
    // A week is 580'608'000 ticks of 1/960 s, more than the 268'435'455 that one delta time of
    // four 7-bit bytes can hold. The 7ull keeps the product in 64 bits.
    const uint64_t week = 7ull * 24 * 3600 * 1'000'000;
    const Bytes first{0xC0, 0x01}, second{0xC0, 0x02};
    encoder.Add(first, framed.Of(first), 0);
    encoder.Add(second, framed.Of(second), week);
    encoder.Finish();
    const SmfSong song = ReadBack(encoder);
    // Whatever fills the gap must not come back as an event.
    ASSERT_EQ(song.events.size(), 2u);
    EXPECT_NEAR(double(song.events[1].atMicroseconds), double(week), 1042);
}

} // namespace
} // namespace orvix
