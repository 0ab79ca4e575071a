// Standard MIDI Files written here and played by the real binary with
// smf:: each must give the screen its bytes give through hex:, in real time
// as long as the file says; a damaged file ends before the program starts,
// saying where; a file cut off in its last track plays what is whole.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/OrvixRun.h"
#include "host/SmfFiles.h"

namespace orvix::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Song {
    const char* name;
    Bytes file;
    Bytes sent; // the bytes it must put on the wire, in order
    const char* rate;
};

std::vector<Song> Songs()
{
    std::vector<Song> songs;
    // Format 0: running status in the file, a text event, a tempo change,
    // a sysex in the F0 form, one in F7 packets and a clock escaped by F7.
    SmfTrack zero;
    zero.Tempo(0, 500'000)
        .Event(0, {0xFF, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o'})
        .Event(48, {0x90, 0x3C, 0x64})
        .Event(240, {0x3E, 0x64})
        .Sysex(0, 0xF0, {0x41, 0x10, 0x42, 0xF7})
        .Tempo(240, 250'000)
        .Sysex(240, 0xF7, {0xF0, 0x43, 0x12})
        .Sysex(10, 0xF7, {0x00, 0xF7})
        .Sysex(0, 0xF7, {0xF8})
        .Event(240, {0xB0, 0x07, 0x64})
        .Event(0, {0x0A, 0x40})
        .Event(0, {0xC0, 0x05})
        .End();
    const Bytes zeroSent{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0xF0, 0x41, 0x10, 0x42, 0xF7, 0xF0, 0x43,
                         0x12, 0x00, 0xF7, 0xF8, 0xB0, 0x07, 0x64, 0xB0, 0x0A, 0x40, 0xC0, 0x05};
    songs.push_back({"format 0 in real time", SmfFile(0, 480, {zero}), zeroSent, ""});
    songs.push_back({"format 0 at max", SmfFile(0, 480, {zero}), zeroSent, "--rate max"});

    // Format 1: a tempo track and two tracks merged by time; at the same
    // time the first track's event goes first.
    SmfTrack tempo;
    tempo.Tempo(0, 400'000).End();
    SmfTrack first;
    first.Event(0, {0x90, 0x3C, 0x64}).Event(480, {0x80, 0x3C, 0x00}).End();
    SmfTrack second;
    second.Event(0, {0x91, 0x40, 0x64}).Event(240, {0xB1, 0x07, 0x50}).Event(240, {0x81, 0x40, 0x00}).End();
    songs.push_back({"format 1 merged by time", SmfFile(1, 96, {tempo, first, second}),
                     {0x90, 0x3C, 0x64, 0x91, 0x40, 0x64, 0xB1, 0x07, 0x50, 0x80, 0x3C, 0x00, 0x81, 0x40, 0x00},
                     "--rate max"});

    // Format 2: one track after the other, whatever their times.
    SmfTrack late;
    late.Event(100, {0x90, 0x3C, 0x64}).End();
    SmfTrack early;
    early.Event(0, {0xC1, 0x07}).End();
    songs.push_back({"format 2 track by track", SmfFile(2, 96, {late, early}), {0x90, 0x3C, 0x64, 0xC1, 0x07},
                     "--rate max"});
    return songs;
}

TEST(SmfEndToEnd, SongsGiveTheScreenOfTheirBytes)
{
    for (const Song& song : Songs()) {
        SCOPED_TRACE(song.name);
        TempPath file(".mid");
        file.Write(song.file);
        const OrvixRun run =
            RunOrvix("--display cga --dump-at idle --stats " + std::string(song.rate) + " --in smf:" + file.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ExpectSameScreen(run, ScreenOfBytes(song.sent));
        EXPECT_TRUE(run.ErrHas("received: " + std::to_string(song.sent.size()) + "\n")) << run.err;
    }
}

TEST(SmfEndToEnd, RealTimePlayTakesAsLongAsTheFileSays)
{
    // One second at 120 BPM, then one at 480 BPM: two seconds in all when
    // the tempo change is honoured, five when it is not.
    SmfTrack track;
    track.Tempo(0, 500'000)
        .Event(0, {0x90, 0x3C, 0x64})
        .Event(960, {0x90, 0x3E, 0x64})
        .Tempo(0, 125'000)
        .Event(3840, {0x90, 0x40, 0x64})
        .End();
    TempPath file(".mid");
    file.Write(SmfFile(0, 480, {track}));

    const OrvixRun timed = RunOrvix("--display cga --dump-at idle --in smf:" + file.path());
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_GE(timed.seconds, 1.9);
    EXPECT_LE(timed.seconds, 3.0);
    EXPECT_EQ(timed.At(11, 1), "C1 Note On $40 V $64");

    const OrvixRun fast = RunOrvix("--display cga --dump-at idle --rate max --in smf:" + file.path());
    EXPECT_LT(fast.seconds, 1.5);
    ExpectSameScreen(fast, timed);
}

// A file that announces `tracks` tracks, the first of `length` bytes (the
// chunk's length as it says, whatever follows).
Bytes TrackFile(uint16_t tracks, uint32_t length, const Bytes& data)
{
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    AppendBig(file, tracks, 2);
    AppendBig(file, 96, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    AppendBig(file, length, 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(SmfEndToEnd, DamagedFilesEndWithCode2AndTheOffset)
{
    const auto withTrack = [&](uint32_t length, Bytes data) { return TrackFile(1, length, data); };
    const auto withTracks = TrackFile;
    struct Case {
        const char* name;
        Bytes file;
        const char* message; // after the path; the track's data starts at byte 22
    };
    const Case cases[] = {
        {"bad header", {'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96},
         " is damaged at byte 0: not a Standard MIDI File (no MThd header)"},
        {"a first track past the end", withTracks(2, 100, {0x00, 0x90, 0x3C, 0x64}),
         " is damaged at byte 18: a chunk of 100 bytes runs past the end of the file"},
        {"a truncated event in a first track", withTracks(2, 3, {0x00, 0x90, 0x3C, 0x00, 0x00, 0x00, 0x00}),
         " is damaged at byte 22: event cut short by the end of its track"},
        {"running status with no status", withTrack(4, {0x00, 0x3C, 0x64, 0x00}),
         " is damaged at byte 23: running status with no status byte before it"},
        {"empty file", {}, " is damaged at byte 0: not a Standard MIDI File (no MThd header)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath file(".mid");
        file.Write(c.file);
        const OrvixRun run = RunOrvix("--in smf:" + file.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty()) << "the program started";
        EXPECT_EQ(run.err, "orvix: " + file.path() + c.message + "\n");
    }
    const OrvixRun missing = RunOrvix("--in smf:/nonexistent.mid");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.ErrHas("cannot read /nonexistent.mid")) << missing.err;
}

TEST(SmfEndToEnd, AFileCutOffInsideItsLastTrackPlaysWhatIsWholeAndSaysSo)
{
    struct Case {
        const char* name;
        Bytes file;
        Bytes sent;
        std::string said; // after "smf:PATH: "
    };
    const std::string cut = "the last track is cut short at byte ";
    const Case cases[] = {
        {"the length says more", TrackFile(1, 100, {0x00, 0x90, 0x3C, 0x64, 0x00, 0x80}), {0x90, 0x3C, 0x64},
         cut + "26; played what is whole"},
        {"an event cut at the end", TrackFile(1, 3, {0x00, 0x90, 0x3C}), {}, cut + "22; played what is whole"},
        {"the length says more, the end-of-track is there",
         TrackFile(1, 100, {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}), {0x90, 0x3C, 0x64},
         "the last track's length, at byte 18, runs past the end of the file; played the track to its "
         "end-of-track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath file(".mid");
        file.Write(c.file);
        const OrvixRun run = RunOrvix("--display cga --dump-at idle --rate max --in smf:" + file.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ExpectSameScreen(run, ScreenOfBytes(c.sent));
        EXPECT_EQ(run.err, "orvix: smf:" + file.path() + ": " + c.said + "\n");
    }
}

// A stream without end (a device, a FIFO fed forever) is read only as far
// as a MIDI file could reach: no MThd ends the run at once, and a whole
// file is played however much follows it. The writer is cut off: it never
// gets to write all it has.
TEST(SmfEndToEnd, AStreamWithoutEndIsReadOnlyAsFarAsTheFileGoes)
{
    TempPath song(".mid");
    song.Write(SmfFile(0, 96, {SmfTrack{}.Event(0, {0x90, 0x3C, 0x64}).End()}));
    struct Case {
        const char* name;
        std::string before; // what the writer sends before 400 MB of zeros
        int exitCode;
    };
    const Case cases[] = {
        {"no MIDI file", "", 2},
        {"a MIDI file, then more", "cat " + song.path() + " && ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempPath fifo(".fifo");
        ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
        TempPath err(".err");
        TempPath written(".written");
        const OrvixRun run = RunOrvix("--display cga --dump-at idle --rate max --in smf:" + fifo.path() + " 2>" +
                                          err.path() + " & p=$!; { " + c.before +
                                          "head -c 400000000 /dev/zero; } >" + fifo.path() + " && echo >" +
                                          written.path() + "; wait $p",
                                      c.exitCode == 0);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(::access(written.path().c_str(), F_OK), 0) << "the whole stream was read";
        if (c.exitCode == 0) {
            ExpectSameScreen(run, ScreenOfBytes({0x90, 0x3C, 0x64}));
            EXPECT_EQ(ReadWhole(err.path()), "");
        } else {
            EXPECT_EQ(ReadWhole(err.path()), "orvix: " + fifo.path() +
                                                 " is damaged at byte 0: not a Standard MIDI File (no MThd header)\n");
        }
        EXPECT_LT(run.seconds, 20.0);
    }
}

// A stream is held as a regular file is, not in memory: a track that claims
// nearly all a MIDI file may hold, fed from a FIFO, is refused by a run
// that never grew past a few megabytes. And a header over a huge sparse
// file is refused at once, not after a walk over a gigabyte of zeros.
TEST(SmfEndToEnd, AStreamAndAHugeFileAreRefusedWithinBounds)
{
    TempPath fifo(".fifo");
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    TempPath header(".hdr");
    {
        const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                       'M', 'T', 'r', 'k', 0x3F, 0xFF, 0xFF, 0x00};
        std::ofstream(header.path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    const OrvixRun run = RunOrvix("--rate max --in smf:" + fifo.path() + " & p=$!; { cat " + header.path() +
                                      " && head -c 1100000000 /dev/zero; } >" + fifo.path() + " 2>/dev/null; wait $p",
                                  false);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "kB at the peak";

    // 65,535 tracks announced over 100 GB of nothing.
    TempPath sparse(".mid");
    {
        const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0, 96};
        std::ofstream(sparse.path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    ASSERT_EQ(::truncate(sparse.path().c_str(), off_t(100) << 30), 0);
    const OrvixRun huge = RunOrvix("--in smf:" + sparse.path(), false);
    EXPECT_EQ(huge.exitCode, 2);
    EXPECT_NE(huge.err.find("too large to be a MIDI file"), std::string::npos) << huge.err;
    EXPECT_LT(huge.seconds, 10.0);
}

} // namespace
} // namespace orvix::test
