#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "host/capture/SmfCapture.h"
#include "host/framing/FramedPushes.h"
#include "host/sources/SmfReader.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

// A file on a disk that holds `capacity` bytes: a write past that writes
// what fits and fails, as a full disk does. Every write is logged, so that
// a process killed after any of them can be replayed.
class Disk final : public PositionedWriter {
public:
    explicit Disk(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}

    bool WriteAt(std::span<const uint8_t> bytes, uint64_t offset) override
    {
        const std::size_t fits = offset >= capacity_ ? 0 : std::min<std::size_t>(bytes.size(), capacity_ - offset);
        Put(image_, bytes.first(fits), offset);
        log_.push_back({Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(fits)), offset});
        if (fits < bytes.size()) {
            errno = ENOSPC;
            return false;
        }
        return true;
    }

    const Bytes& image() const { return image_; }
    // The file as the first `writes` writes left it.
    Bytes After(std::size_t writes) const
    {
        Bytes image;
        for (std::size_t i = 0; i < writes && i < log_.size(); ++i)
            Put(image, log_[i].bytes, log_[i].offset);
        return image;
    }
    std::size_t writes() const { return log_.size(); }

private:
    struct Write {
        Bytes bytes;
        uint64_t offset;
    };
    static void Put(Bytes& image, std::span<const uint8_t> bytes, uint64_t offset)
    {
        if (bytes.empty())
            return;
        if (image.size() < offset + bytes.size())
            image.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(offset));
    }

    std::size_t capacity_;
    Bytes image_;
    std::vector<Write> log_;
};

// What each flush hands the capture: running status, real time inside a
// message, a sysex cut short, a long sysex across flushes, system common
// bytes and strays, a message cut by a flush.
const std::vector<Bytes> kFlushes = [] {
    Bytes longSysex{0xF0};
    longSysex.insert(longSysex.end(), 5000, 0x55);
    return std::vector<Bytes>{
        {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0x40, 0x00},
        {0xB0, 0x07, 0xFE, 0x64, 0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64},
        longSysex,
        {0x55, 0xF7, 0xF2, 0x10, 0x02, 0xF3, 0x05, 0xF6, 0xF7, 0x3C, 0xE0, 0x00},
        {0x40, 0xC2, 0x05, 0x06},
    };
}();

// The bytes a reader plays from a file.
Bytes Played(const Bytes& file, SmfSong& song)
{
    SmfDamage damage;
    EXPECT_TRUE(ReadSmf(file, song, damage)) << damage.offset << ": " << damage.what;
    Bytes out;
    for (const SmfEvent& event : song.events) {
        const auto bytes = song.Bytes(event);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Captures the flushes a second apart, stopping at the first failure as
// the capture's writer does. Returns how many flushes were written whole
// (-1: the file could not even begin).
int Capture(Disk& disk)
{
    SmfCapture capture(disk);
    FramedPushes framed;
    if (!capture.Begin())
        return -1;
    uint64_t now = 0;
    for (std::size_t i = 0; i < kFlushes.size(); ++i) {
        capture.Add(kFlushes[i], framed.Of(kFlushes[i]), now);
        now += 1'000'000;
        if (!capture.Flush(now, i + 1 == kFlushes.size()))
            return int(i);
    }
    return int(kFlushes.size());
}

// What a reader must play once the first `flushes` flushes are written.
// The last flush puts out everything; before it, a message still open
// when a flush cuts waits for the next, as does the first packet of a
// sysex (the encoder's own rules, which its tests show).
std::vector<Bytes> PlayedAfterEachFlush()
{
    std::vector<Bytes> played;
    for (std::size_t n = 0; n <= kFlushes.size(); ++n) {
        Disk disk;
        SmfCapture capture(disk);
        FramedPushes framed;
        capture.Begin();
        uint64_t now = 0;
        for (std::size_t i = 0; i < n; ++i) {
            capture.Add(kFlushes[i], framed.Of(kFlushes[i]), now);
            now += 1'000'000;
            capture.Flush(now, i + 1 == kFlushes.size());
        }
        SmfSong song;
        played.push_back(Played(disk.image(), song));
    }
    return played;
}

TEST(SmfCapture, TheFileIsTheHeaderTheEventsAndTheEndOfTrack)
{
    Disk disk;
    ASSERT_EQ(Capture(disk), int(kFlushes.size()));
    const Bytes& file = disk.image();
    const Bytes head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    ASSERT_GT(file.size(), head.size() + 4);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), head);
    const uint32_t length = uint32_t(file[18]) << 24 | uint32_t(file[19]) << 16 | uint32_t(file[20]) << 8 | file[21];
    EXPECT_EQ(length, file.size() - 22);
    EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 29), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
    // The end of track stands only at the end: each flush wrote over the
    // one before.
    SmfSong song;
    Bytes sent;
    for (const Bytes& flush : kFlushes)
        sent.insert(sent.end(), flush.begin(), flush.end());
    EXPECT_EQ(Played(file, song), sent);
    EXPECT_FALSE(song.cutShortAt.has_value());
    EXPECT_EQ(PlayedAfterEachFlush().back(), sent);
}

// A disk that fills at any byte leaves a file that reads whole and plays
// every flush written before the failed one, and nothing of that one.
TEST(SmfCapture, ADiskThatFillsAnywhereLeavesTheFlushesBefore)
{
    Disk whole;
    Capture(whole);
    const std::vector<Bytes> played = PlayedAfterEachFlush();
    for (std::size_t capacity = 0; capacity <= whole.image().size(); ++capacity) {
        SCOPED_TRACE(capacity);
        Disk disk(capacity);
        const int flushes = Capture(disk);
        if (flushes < 0)
            continue; // the capture could not be opened, and says so
        SmfSong song;
        EXPECT_EQ(Played(disk.image(), song), played[std::size_t(flushes)]);
        EXPECT_FALSE(song.cutShortAt.has_value());
    }
}

// A process killed after any write leaves a file that reads whole and
// plays the flushes written before, and perhaps the one under way.
TEST(SmfCapture, AKillAfterAnyWriteLeavesAReadableFile)
{
    Disk disk;
    Capture(disk);
    const std::vector<Bytes> played = PlayedAfterEachFlush();
    std::size_t flushes = 0;
    for (std::size_t writes = 1; writes <= disk.writes(); ++writes) {
        SCOPED_TRACE(writes);
        SmfSong song;
        const Bytes now = Played(disk.After(writes), song);
        EXPECT_FALSE(song.cutShortAt.has_value());
        while (flushes + 1 < played.size() && now != played[flushes] && now == played[flushes + 1])
            ++flushes;
        EXPECT_EQ(now, played[flushes]);
    }
    EXPECT_EQ(flushes + 1, played.size());
}

// However the file is cut (a copy broken off), the reader takes it and
// plays the start of what was captured.
TEST(SmfCapture, EveryCutOfTheFileReads)
{
    Disk disk;
    Capture(disk);
    const Bytes& file = disk.image();
    SmfSong song;
    const Bytes all = Played(file, song);
    for (std::size_t size = 22; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        const Bytes played = Played(Bytes(file.begin(), file.begin() + std::ptrdiff_t(size)), song);
        ASSERT_LE(played.size(), all.size());
        EXPECT_TRUE(std::equal(played.begin(), played.end(), all.begin()));
        EXPECT_TRUE(song.cutShortAt.has_value());
    }
}

} // namespace
} // namespace orvix
