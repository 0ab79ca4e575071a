#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/SmfFiles.h"
#include "host/sources/SmfReader.h"

namespace orvix {
namespace {

using test::SmfFile;
using test::SmfTrack;
using Bytes = std::vector<uint8_t>;
using Played = std::vector<std::pair<uint64_t, Bytes>>; // microseconds, bytes

Played Play(const Bytes& file, SmfSong* into = nullptr)
{
    SmfSong song;
    SmfDamage damage;
    EXPECT_TRUE(ReadSmf(file, song, damage)) << damage.offset << ": " << damage.what;
    Played played;
    for (const SmfEvent& event : song.events) {
        const auto bytes = song.Bytes(event);
        played.emplace_back(event.atMicroseconds, Bytes(bytes.begin(), bytes.end()));
    }
    if (into)
        *into = song;
    return played;
}

TEST(SmfReader, Format1MergesTracksByTimeTiesInTrackOrderWithTempoChanges)
{
    // 480 ticks a quarter. Track 0 sets 60 BPM, then 240 BPM after one
    // quarter; track 1 plays under running status and both sysex forms.
    SmfTrack conductor;
    conductor.Tempo(0, 1'000'000).Event(0, {0xFF, 0x03, 0x01, 'x'}).Event(480, {0xC0, 0x05}).Tempo(0, 250'000)
        .Event(480, {0xC0, 0x06}).End();
    SmfTrack notes;
    notes.Event(0, {0x90, 0x3C, 0x64}).Event(0, {0x3E, 0x64}) // running status
        .Event(480, {0x3C, 0x00})
        .Sysex(0, 0xF0, {0x7E, 0x7F, 0x06, 0x01, 0xF7})
        .Sysex(240, 0xF7, {0xF8, 0xFA}) // escape: any bytes, as they stand
        .End(480);
    SmfSong song;
    const Played played = Play(SmfFile(1, 480, {conductor, notes}), &song);
    const Played expected = {
        {0, {0x90, 0x3C, 0x64}},
        {0, {0x90, 0x3E, 0x64}},
        {1'000'000, {0xC0, 0x05}}, // track 0 first at the same tick
        {1'000'000, {0x90, 0x3C, 0x00}},
        {1'000'000, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {1'125'000, {0xF8, 0xFA}},
        {1'250'000, {0xC0, 0x06}},
    };
    EXPECT_EQ(played, expected);
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.tracks, 2);
    EXPECT_EQ(song.endMicroseconds, 1'375'000u); // the second track ends last
}

TEST(SmfReader, Format2PlaysItsTracksOneAfterAnotherEachAtTheDefaultTempo)
{
    SmfTrack first;
    first.Tempo(0, 1'000'000).Event(0, {0x90, 0x3C, 0x64}).End(96);
    SmfTrack second;
    second.Event(96, {0x80, 0x3C, 0x00}).End(96);
    const Played expected = {{0, {0x90, 0x3C, 0x64}}, {1'000'000 + 500'000, {0x80, 0x3C, 0x00}}};
    SmfSong song;
    EXPECT_EQ(Play(SmfFile(2, 96, {first, second}), &song), expected);
    EXPECT_EQ(song.endMicroseconds, 2'000'000u);
}

TEST(SmfReader, SmpteDivisionsCountFramesAndIgnoreTempo)
{
    struct Case {
        uint16_t division;
        uint32_t ticks;
        uint64_t microseconds;
    };
    for (const Case& c : {Case{0xE728, 1000, 1'000'000},   // 25 fps, 40 ticks a frame: 1 ms a tick
                          Case{0xE350, 2400, 1'001'000},   // 29.97 fps, 80 ticks a frame
                          Case{0xE802, 48, 1'000'000}}) {  // 24 fps, 2 ticks a frame
        SCOPED_TRACE(c.division);
        SmfTrack track;
        track.Tempo(0, 2'000'000).Event(c.ticks, {0xD0, 0x10}).End();
        const Played played = Play(SmfFile(0, c.division, {track}));
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].first, c.microseconds);
    }
}

TEST(SmfReader, OtherChunksAreSkippedAndNothingAfterTheEndOfATrackIsPlayed)
{
    SmfTrack track;
    track.Event(0, {0x90, 0x3C, 0x64}).End().Event(0, {0x80, 0x3C, 0x00});
    Bytes file = SmfFile(0, 96, {track});
    // An unknown chunk between the header and the track.
    const Bytes alien{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xAA, 0xBB};
    file.insert(file.begin() + 14, alien.begin(), alien.end());
    EXPECT_EQ(Play(file), (Played{{0, {0x90, 0x3C, 0x64}}}));

    // A track without its end-of-track event ends with its last event.
    SmfTrack open;
    open.Event(10, {0xB0, 0x07, 0x64});
    SmfSong song;
    EXPECT_EQ(Play(SmfFile(0, 96, {open}), &song).size(), 1u);
}

TEST(SmfReader, DamageIsReportedWithItsOffset)
{
    const Bytes good = SmfFile(0, 96, {SmfTrack{}.Event(0, {0x90, 0x3C, 0x64}).End()});
    auto with = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes file = good;
        std::size_t i = at;
        for (uint8_t b : bytes)
            file[i++] = b;
        return file;
    };
    auto track = [](SmfTrack t) { return SmfFile(0, 96, {t}); };
    Bytes cut = good;
    cut.resize(good.size() - 3); // the chunk's length now runs past the end
    const Bytes noTrack(good.begin(), good.begin() + 14);

    struct Case {
        const char* name;
        Bytes file;
        std::size_t offset;
        const char* what;
    };
    const Case cases[] = {
        {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6}, 0, "no MThd"},
        {"empty", Bytes{}, 0, "no MThd"},
        {"short header", with(4, {0, 0, 0, 5}), 4, "too short"},
        {"header past the end", with(4, {0, 0, 1, 0}), 4, "past the end"},
        {"format 3", with(8, {0, 3}), 8, "format 3"},
        {"division 0", with(12, {0, 0}), 12, "division"},
        {"bad SMPTE", with(12, {0xE4, 10}), 12, "SMPTE"},
        {"chunk past the end", cut, 18, "runs past the end"},
        {"missing track", noTrack, 14, "announces 1 tracks"},
        {"truncated note", track(SmfTrack{}.Event(0, {0x90, 0x3C})), 22, "cut short"},
        {"truncated sysex", track(SmfTrack{}.Event(0, {0xF0, 0x05, 0x01, 0x02})), 22, "cut short"},
        {"truncated meta", track(SmfTrack{}.Event(0, {0xFF, 0x01, 0x09, 'a'})), 22, "cut short"},
        {"running status first", track(SmfTrack{}.Event(4, {0x3C, 0x64})), 23, "running status"},
        {"status as data", track(SmfTrack{}.Event(0, {0x90, 0x3C, 0x80})), 25, "data byte"},
        {"system common", track(SmfTrack{}.Event(0, {0xF2, 0x00, 0x00})), 23, "$F2"},
        {"delta of 5 bytes", track(SmfTrack{{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}), 22, "longer than 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmfSong song;
        SmfDamage damage;
        EXPECT_FALSE(ReadSmf(c.file, song, damage));
        EXPECT_EQ(damage.offset, c.offset);
        EXPECT_NE(damage.what.find(c.what), std::string::npos) << damage.what;
        EXPECT_TRUE(song.events.empty());
    }
}

} // namespace
} // namespace orvix
