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
    EXPECT_FALSE(song.cutShortAt.has_value()); // its length says where it ends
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
    // The track under test comes first, so that damage in it is not taken
    // for a last track cut short.
    auto track = [](SmfTrack t) { return SmfFile(1, 96, {t, SmfTrack{}.End()}); };
    Bytes cut = track(SmfTrack{}.Event(0, {0x90, 0x3C, 0x64}).End());
    cut.resize(cut.size() - 3 - 12); // the first track's chunk now runs past the end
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
        {"short header", with(4, {0, 0, 0, 5}), 4, "the header is 5 bytes long, too short"},
        {"header of one byte", with(4, {0, 0, 0, 1}), 4, "the header is 1 byte long, too short"},
        {"header past the end", with(4, {0, 0, 1, 0}), 4, "past the end"},
        {"format 3", with(8, {0, 3}), 8, "format 3"},
        {"division 0", with(12, {0, 0}), 12, "division"},
        {"bad SMPTE", with(12, {0xE4, 10}), 12, "SMPTE"},
        {"chunk past the end", cut, 18, "runs past the end"},
        {"missing track", noTrack, 14, "announces 1 track, the file ends after 0"},
        {"truncated note", track(SmfTrack{}.Event(0, {0x90, 0x3C})), 22, "cut short"},
        {"truncated sysex", track(SmfTrack{}.Event(0, {0xF0, 0x05, 0x01, 0x02})), 22, "cut short"},
        {"truncated meta", track(SmfTrack{}.Event(0, {0xFF, 0x01, 0x09, 'a'})), 22, "cut short"},
        {"running status first", track(SmfTrack{}.Event(4, {0x3C, 0x64})), 23, "running status"},
        {"status as data", track(SmfTrack{}.Event(0, {0x90, 0x3C, 0x80})), 25, "data byte"},
        {"system common", track(SmfTrack{}.Event(0, {0xF2, 0x00, 0x00})), 23, "$F2"},
        {"delta of 5 bytes", track(SmfTrack{{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}), 22, "longer than 4"},
        // In the last track too, what is not a cut is damage.
        {"last track: status as data", SmfFile(0, 96, {SmfTrack{}.Event(0, {0x90, 0x3C, 0x80})}), 25, "data byte"},
        {"last track: delta of 5 bytes", SmfFile(0, 96, {SmfTrack{{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}}), 22,
         "longer than 4"},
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

// A file cut off inside its last track: the events that are whole play,
// and the song says where the cut is.
TEST(SmfReader, ALastTrackCutShortPlaysWhatIsWhole)
{
    const auto chunk = [](uint32_t length, Bytes data) {
        Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
        test::AppendBig(file, length, 4);
        file.insert(file.end(), data.begin(), data.end());
        return file;
    };
    const Bytes note{0x00, 0x90, 0x3C, 0x64};
    const auto plus = [&](Bytes more) {
        Bytes data = note;
        data.insert(data.end(), more.begin(), more.end());
        return data;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::size_t cutAt;
    };
    const Case cases[] = {
        {"length says more, no end of track", chunk(100, note), 26},
        {"a note without its data", chunk(100, plus({0x10, 0x90, 0x3E})), 26},
        {"running status without its data", chunk(100, plus({0x10, 0x3E})), 26},
        {"a delta time cut", chunk(100, plus({0x81})), 26},
        {"a sysex cut", chunk(100, plus({0x00, 0xF0, 0x05, 0x01})), 26},
        {"a sysex whose length is cut", chunk(100, plus({0x00, 0xF0, 0x81})), 26},
        {"an end of track cut", chunk(100, plus({0x00, 0xFF, 0x2F})), 26},
        {"a length that says 4 GB", chunk(0xFFFF'FFFF, plus({0x00, 0xC0})), 26},
        {"the length is right, an event cut at its end", chunk(6, plus({0x00, 0xC0})), 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmfSong song;
        EXPECT_EQ(Play(c.file, &song), (Played{{0, {0x90, 0x3C, 0x64}}}));
        EXPECT_EQ(song.cutShortAt, c.cutAt);
    }

    // Format 1: the whole tracks play in full; the last is cut inside an
    // event, or inside its chunk header, or its end of track is missing.
    SmfTrack first;
    first.Event(0, {0x90, 0x3C, 0x64}).Event(960, {0x80, 0x3C, 0x00}).End();
    SmfTrack last;
    last.Event(480, {0x91, 0x40, 0x64}).Event(960, {0x81, 0x40, 0x00}).End();
    const Bytes whole = SmfFile(1, 480, {first, last});
    const std::size_t lastAt = whole.size() - last.bytes.size() - 8;
    struct Cut {
        std::size_t at;
        Played played;
        uint64_t end;
    };
    const Played both{{0, {0x90, 0x3C, 0x64}}, {500'000, {0x91, 0x40, 0x64}}, {1'000'000, {0x80, 0x3C, 0x00}}};
    for (const Cut& cut : {Cut{lastAt + 3, {both[0], both[2]}, 1'000'000},
                           Cut{lastAt + 8 + 5, {both[0], both[1], both[2]}, 1'000'000},
                           Cut{whole.size() - 4, {both[0], both[1], both[2], {1'500'000, {0x81, 0x40, 0x00}}},
                               1'500'000}}) {
        SCOPED_TRACE(cut.at);
        SmfSong song;
        EXPECT_EQ(Play(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut.at)), &song), cut.played);
        EXPECT_EQ(song.endMicroseconds, cut.end);
        ASSERT_TRUE(song.cutShortAt.has_value());
    }
    SmfSong song;
    Play(whole, &song);
    EXPECT_FALSE(song.cutShortAt.has_value());
}

// However a file is cut inside its last track, it reads, and it plays the
// whole file's first events.
TEST(SmfReader, EveryCutInsideTheLastTrackReads)
{
    SmfTrack track;
    track.Tempo(0, 400'000)
        .Event(0, {0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e'})
        .Event(200, {0x90, 0x3C, 0x64})
        .Event(0, {0x3E, 0x64})
        .Sysex(300, 0xF0, {0x41, 0x10, 0x42, 0x12, 0xF7})
        .Sysex(0x4000, 0xF7, {0xF8, 0xFA})
        .Event(1, {0xC3, 0x05})
        .Event(2, {0xE0, 0x00, 0x40})
        .End(5);
    const Bytes whole = SmfFile(0, 96, {track});
    SmfSong full;
    const Played all = Play(whole, &full);
    std::size_t played = 0;
    for (std::size_t size = 15; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        SmfSong song;
        SmfDamage damage;
        ASSERT_TRUE(ReadSmf(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)), song, damage))
            << damage.offset << ": " << damage.what;
        ASSERT_TRUE(song.cutShortAt.has_value());
        EXPECT_LE(*song.cutShortAt, size);
        ASSERT_LE(song.events.size(), all.size());
        EXPECT_GE(song.events.size(), played); // a longer file never plays less
        played = song.events.size();
        for (std::size_t i = 0; i < played; ++i) {
            const auto bytes = song.Bytes(song.events[i]);
            EXPECT_EQ(song.events[i].atMicroseconds, all[i].first);
            EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), all[i].second);
        }
    }
    EXPECT_EQ(played, all.size()); // only the end of track was missing
}

// The reader looks at the header and the chunks up to the last track;
// reading a file can stop there, or at once when it is no MIDI file.
TEST(SmfReader, TheExtentOfAFileIsKnownFromItsFirstBytes)
{
    SmfTrack track;
    track.Event(0, {0x90, 0x3C, 0x64}).End();
    Bytes file = SmfFile(1, 96, {track, track});
    const Bytes alien{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xAA, 0xBB}; // counts for no track
    file.insert(file.begin() + 14 + 8 + std::ptrdiff_t(track.bytes.size()), alien.begin(), alien.end());
    const std::size_t end = file.size();
    file.insert(file.end(), 100, 0x00); // never looked at
    for (std::size_t size = 0; size <= file.size(); ++size) {
        SmfExtent extent;
        for (std::size_t fed = 0; fed <= size; fed += 7) // fed as a file is read, in pieces
            extent.Enough(std::span<const uint8_t>(file).first(fed));
        EXPECT_EQ(extent.Enough(std::span<const uint8_t>(file).first(size)), size >= end) << size;
    }
    struct Case {
        const char* name;
        Bytes prefix;
        bool enough;
    };
    const Case cases[] = {
        {"nothing yet", {}, false},
        {"the start of a header", {'M', 'T', 'h'}, false},
        {"no MIDI file", {'R', 'I', 'F', 'F'}, true},
        {"zeros", Bytes(65536, 0), true},
        {"a header too short", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96}, true},
        {"no tracks", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96}, true},
        {"a track of 4 GB",
         {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmfExtent extent;
        EXPECT_EQ(extent.Enough(c.prefix), c.enough);
    }
}

} // namespace
} // namespace orvix
