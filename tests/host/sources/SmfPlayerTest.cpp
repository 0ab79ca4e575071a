#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// A file read by position, at most `piece` bytes a read, as a disk that
// returns short reads would. Given a size larger than the bytes, what lies
// past them reads as zeros (a file larger than it is worth storing);
// otherwise the file ends where the bytes do now.
class Pieces final : public SmfBytes {
public:
    Pieces(Bytes& file, std::size_t piece, std::size_t size = 0)
        : file_(file), piece_(piece), size_(size ? size : file.size()), padded_(size != 0)
    {
    }
    std::size_t size() const override { return size_; }
    std::span<const uint8_t> Fetch(std::size_t at, std::span<uint8_t> buffer) override
    {
        EXPECT_FALSE(buffer.empty());
        const std::size_t end = padded_ ? size_ : file_.size();
        const std::size_t n = std::min({buffer.size(), piece_, end - std::min(at, end)});
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = at + i < file_.size() ? file_[at + i] : 0;
        largest_ = std::max(largest_, buffer.size());
        return buffer.first(n);
    }
    bool held() const override { return false; }
    std::size_t largest() const { return largest_; }

private:
    Bytes& file_;
    std::size_t piece_;
    std::size_t size_;
    bool padded_;
    std::size_t largest_ = 0;
};

struct Song {
    Played played;
    uint64_t end = 0;
    std::optional<std::size_t> cutShortAt;
    bool operator==(const Song&) const = default;
};

Song PlayAll(SmfPlayer& player)
{
    Song song;
    Bytes bytes;
    uint64_t at = 0;
    while (player.Next(bytes, at)) {
        song.played.emplace_back(at, bytes);
        bytes.clear();
    }
    song.end = player.endMicroseconds();
    song.cutShortAt = player.cutShortAt();
    return song;
}

Song Held(const Bytes& file)
{
    SmfSong read;
    SmfDamage damage;
    EXPECT_TRUE(ReadSmf(file, read, damage)) << damage.offset << ": " << damage.what;
    Song song{{}, read.endMicroseconds, read.cutShortAt};
    for (const SmfEvent& event : read.events) {
        const auto bytes = read.Bytes(event);
        song.played.emplace_back(event.atMicroseconds, Bytes(bytes.begin(), bytes.end()));
    }
    return song;
}

// Tracks of every kind of event, many at one tick, tempo changes in the
// first; the same for the same seed.
std::vector<SmfTrack> Tracks(unsigned count, unsigned events, uint32_t seed)
{
    auto next = [&seed](uint32_t below) {
        seed = seed * 1'103'515'245u + 12'345u;
        return (seed >> 16) % below;
    };
    std::vector<SmfTrack> tracks(count);
    for (unsigned t = 0; t < count; ++t) {
        SmfTrack& track = tracks[t];
        for (unsigned i = 0; i < events; ++i) {
            const uint32_t delta = next(3) == 0 ? 0 : next(200);
            const auto ch = uint8_t(next(16));
            switch (next(t == 0 ? 8 : 7)) {
            case 0: track.Event(delta, {uint8_t(0x90 | ch), uint8_t(next(128)), uint8_t(next(128))}); break;
            case 1: // running status
                track.Event(delta, {uint8_t(0x90 | ch), 0x3C, 0x40}).Event(next(2), {uint8_t(next(128)), 0x00});
                break;
            case 2: track.Event(delta, {uint8_t(0xC0 | ch), uint8_t(next(128))}); break;
            case 3: track.Sysex(delta, 0xF0, Bytes(next(300), 0x11)).Event(0, {0xB0, 1, 2}); break;
            case 4: track.Sysex(delta, 0xF7, Bytes(next(3), 0xF8)); break;
            case 5: track.Event(delta, {0xFF, 0x01, 0x03, 'a', 'b', 'c'}); break;
            case 6: track.Event(delta, {uint8_t(0xE0 | ch), 0x00, 0x40}); break;
            case 7: track.Tempo(delta, 200'000 + next(800'000)); break;
            }
        }
        track.End(next(50));
    }
    return tracks;
}

TEST(SmfPlayer, ReadByPositionInAnyPiecesItPlaysAsHeld)
{
    const Bytes one = SmfFile(1, 480, Tracks(5, 400, 7));
    std::vector<std::pair<std::string, Bytes>> files = {
        {"format 0", SmfFile(0, 96, Tracks(1, 800, 3))},
        {"format 1", one},
        {"format 1, SMPTE", SmfFile(1, 0xE728, Tracks(3, 300, 9))},
        {"format 2", SmfFile(2, 480, Tracks(4, 200, 5))},
        {"format 1, cut short in its last track", Bytes(one.begin(), one.end() - 777)},
        {"format 1, no end of its last track", Bytes(one.begin(), one.end() - 3)},
    };
    for (auto& [name, file] : files) {
        const Song held = Held(file);
        for (const std::size_t piece : {1, 2, 3, 7, 100, 1 << 20}) {
            SCOPED_TRACE(name + ", pieces of " + std::to_string(piece));
            Pieces bytes(file, piece);
            SmfPlayer player;
            SmfDamage damage;
            ASSERT_TRUE(player.Open(bytes, damage)) << damage.offset << ": " << damage.what;
            EXPECT_EQ(PlayAll(player), held);
            EXPECT_FALSE(player.damagedLater());
        }
        EXPECT_GT(held.played.size(), 100u);
        EXPECT_EQ(held.cutShortAt.has_value(), name.find("last track") != std::string::npos) << name;
    }
}

// The player checks the whole file before the first event and finds what
// ReadSmf finds.
TEST(SmfPlayer, DamageAnywhereIsFoundByOpen)
{
    Bytes file = SmfFile(1, 480, Tracks(3, 100, 11));
    for (std::size_t at = 14; at < file.size(); at += 97) {
        Bytes bad = file;
        bad[at] = 0xF5;
        SmfSong song;
        SmfDamage expected;
        const bool whole = ReadSmf(bad, song, expected);
        Pieces bytes(bad, 5);
        SmfPlayer player;
        SmfDamage damage;
        ASSERT_EQ(player.Open(bytes, damage), whole) << at;
        if (!whole) {
            EXPECT_EQ(damage.offset, expected.offset) << at;
            EXPECT_EQ(damage.what, expected.what) << at;
        }
    }
}

// Bytes that change after the check (the file rewritten while it plays):
// the track ends where they no longer read, the others play on, and the
// player says where.
TEST(SmfPlayer, AFileChangedWhileItPlaysEndsTheTrackWhereItNoLongerReads)
{
    SmfTrack first;
    first.Event(0, {0x90, 0x3C, 0x64}).Event(480, {0x80, 0x3C, 0x00}).End(480);
    SmfTrack second;
    second.Event(240, {0x91, 0x40, 0x64}).Event(480, {0x81, 0x40, 0x00}).End();
    Bytes file = SmfFile(1, 480, {first, second});
    Pieces bytes(file, 1);
    SmfPlayer player;
    SmfDamage damage;
    ASSERT_TRUE(player.Open(bytes, damage));
    // The second note off of the first track becomes a status no file holds.
    const std::size_t offAt = 14 + 8 + 4 + 2;
    ASSERT_EQ(file[offAt], 0x80);
    file[offAt] = 0xF4;
    const Song song = PlayAll(player);
    const Played expected{{0, {0x90, 0x3C, 0x64}}, {250'000, {0x91, 0x40, 0x64}}, {750'000, {0x81, 0x40, 0x00}}};
    EXPECT_EQ(song.played, expected);
    EXPECT_EQ(song.end, 750'000u);
    ASSERT_TRUE(player.damagedLater());
    EXPECT_EQ(player.damagedLater()->offset, offAt);

    // A file cut shorter than it was: the track ends where it stops.
    file[offAt] = 0x80;
    Pieces again(file, 3);
    ASSERT_TRUE(player.Open(again, damage));
    file.erase(file.end() - 6, file.end());
    const Song cut = PlayAll(player);
    EXPECT_EQ(cut.played.size(), 3u);
    ASSERT_TRUE(player.damagedLater());
    EXPECT_NE(player.damagedLater()->what.find("cannot be read"), std::string::npos);
}

// A file larger than any MIDI file is looked at as far as its last track,
// as a stream of it would be read; one whose tracks reach past that is too
// large. Either way the player holds no more than a buffer of it.
TEST(SmfPlayer, AFileLargerThanAnyIsLookedAtAsFarAsItsLastTrack)
{
    Bytes small = SmfFile(1, 480, Tracks(2, 300, 13));
    const Song held = Held(small);
    {
        Pieces bytes(small, 1 << 20, kLargestSmf + 4096);
        SmfPlayer player;
        SmfDamage damage;
        ASSERT_TRUE(player.Open(bytes, damage)) << damage.offset << ": " << damage.what;
        EXPECT_EQ(PlayAll(player), held);
        EXPECT_LE(bytes.largest(), std::size_t(1) << 20);
    }
    struct Case {
        const char* name;
        std::size_t at;
        uint8_t byte;
        std::size_t offset;
        const char* what;
    };
    std::size_t firstLength = 0;
    for (std::size_t i = 0; i < 4; ++i)
        firstLength = firstLength << 8 | small[14 + 4 + i];
    const std::size_t lastLengthAt = 14 + 8 + firstLength + 4;
    for (const Case& c : {Case{"a last track past the largest", lastLengthAt, 0x7F, kLargestSmf, "too large"},
                          Case{"not a MIDI file", 0, 'X', 0, "not a Standard MIDI File"}}) {
        SCOPED_TRACE(c.name);
        Bytes file = small;
        file[c.at] = c.byte;
        Pieces bytes(file, 1 << 20, kLargestSmf + 4096);
        SmfPlayer player;
        SmfDamage damage;
        EXPECT_FALSE(player.Open(bytes, damage));
        EXPECT_EQ(damage.offset, c.offset);
        EXPECT_NE(damage.what.find(c.what), std::string::npos) << damage.what;
    }
}

} // namespace
} // namespace orvix
