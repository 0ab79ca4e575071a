// --capture with the real binary: a paced replay captured as raw bytes and
// as a Standard MIDI File replays to the screen the run showed; a file a
// killed run leaves is readable; an existing file is kept unless --force.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/OrvixRun.h"
#include "host/SmfFiles.h"

namespace orvix::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Running status, real-time bytes inside messages, a sysex cut short by a
// note, system common messages and strays: a stream whose screen changes
// if a byte moves, goes or is added.
const Bytes kStream{0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0x40, 0x00, 0xB0, 0x07, 0xFE, 0x64, 0x0A, 0x40,
                    0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xF7, 0xF0, 0x43, 0x01, 0x91, 0x30,
                    0x50, 0xF2, 0x10, 0x02, 0xF3, 0x05, 0xF6, 0xFA, 0xF8, 0xF8, 0xFC, 0x3C, 0xF7, 0xC2,
                    0x05, 0x06, 0xE0, 0x00, 0x40, 0x7F, 0x7F, 0xD3, 0x30};

TEST(CaptureEndToEnd, CaptureOfAWireRateReplayReplaysToTheSameScreen)
{
    TempPath input(".raw");
    input.Write(kStream);
    for (const char* suffix : {".raw", ".mid", ".smf"}) {
        SCOPED_TRACE(suffix);
        TempPath capture(suffix);
        const OrvixRun live = RunOrvix("--display cga --dump-at idle --rate wire --in raw:" + input.path() +
                                       " --capture " + capture.path());
        ASSERT_EQ(live.exitCode, 0) << live.err;
        ExpectSameScreen(live, ScreenOfBytes(kStream));
        const std::string replay = std::string(suffix) == ".raw" ? "raw:" : "smf:";
        const OrvixRun again =
            RunOrvix("--display cga --dump-at idle --rate max --stats --in " + replay + capture.path());
        EXPECT_EQ(again.exitCode, 0) << again.err;
        ExpectSameScreen(again, live);
        EXPECT_TRUE(again.ErrHas("received: " + std::to_string(kStream.size()) + "\n")) << again.err;
        if (replay == "raw:") {
            EXPECT_EQ(ReadWhole(capture.path()), std::string(kStream.begin(), kStream.end()));
        }
    }
}

TEST(CaptureEndToEnd, CaptureOfAPacedReplayKeepsItsPace)
{
    // 40,000 bytes at 100,000 a second: the file source hands them over at
    // once, the card takes them over 0.4 s, and so must the capture's replay
    // (at once, they would overflow the program's buffer).
    Bytes notes{0x90};
    for (std::size_t i = 0; notes.size() < 40'001; ++i) {
        notes.push_back(uint8_t(0x30 + i % 32));
        notes.push_back(i % 2 ? 0 : 0x64);
    }
    TempPath input(".raw");
    input.Write(notes);
    TempPath capture(".mid");
    const OrvixRun live = RunOrvix("--display cga --dump-at idle --stats --rate 100000 --in raw:" + input.path() +
                                   " --capture " + capture.path());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    const OrvixRun again = RunOrvix("--display cga --dump-at idle --stats --in smf:" + capture.path());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(again.ErrHas("dropped: 0\n")) << again.err;
    EXPECT_GE(again.seconds, 0.35);
    ExpectSameScreen(again, live);
}

// A song replayed at max, captured: the capture keeps the song's times,
// not the moments the replay passed them.
TEST(CaptureEndToEnd, CaptureOfASongAtMaxKeepsTheSongsTimes)
{
    SmfTrack track;
    track.Tempo(0, 500'000)
        .Event(0, {0x90, 0x3C, 0x64})
        .Event(960, {0x90, 0x3E, 0x64})
        .Event(1440, {0x90, 0x40, 0x64})
        .End();
    TempPath song(".mid");
    song.Write(SmfFile(0, 480, {track}));
    TempPath capture(".mid");
    const OrvixRun live = RunOrvix("--rate max --in smf:" + song.path() + " --capture " + capture.path(), false);
    ASSERT_EQ(live.exitCode, 0) << live.err;
    // Replayed in real time, the capture's rows stand at the song's times.
    const OrvixRun again = RunOrvix("--log - --in smf:" + capture.path(), false);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "0.000 note C1 Note On $3C V $64\n1.000 note C1 Note On $3E V $64\n"
                         "2.500 note C1 Note On $40 V $64\n");
}

TEST(CaptureEndToEnd, RunKilledOutrightLeavesAReadableFile)
{
    TempPath fifo(".fifo");
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    TempPath input(".raw");
    input.Write(kStream);
    TempPath capture(".mid");
    // The bytes come at once; the FIFO stays open, so the run waits until
    // it is killed, 2.5 s later: two flushes at least after the bytes.
    RunOrvix("--in raw:" + fifo.path() + " --capture " + capture.path() + " 3<>" +
                                         fifo.path() + " & cat " + input.path() + " >" + fifo.path() +
                                         "; sleep 2.5; kill -KILL $!; wait",
                                     false);
    const OrvixRun replay = RunOrvix("--display cga --dump-at idle --rate max --in smf:" + capture.path());
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    ExpectSameScreen(replay, ScreenOfBytes(kStream));
}

TEST(CaptureEndToEnd, AnExistingFileIsKeptUnlessForced)
{
    TempPath capture(".raw");
    capture.Write({'k', 'e', 'e', 'p'});
    const OrvixRun refused = RunOrvix("--in hex:903C64 --capture " + capture.path(), false);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "orvix: --capture " + capture.path() + ": the file exists (--force overwrites it)\n");
    EXPECT_EQ(ReadWhole(capture.path()), "keep");

    const OrvixRun forced = RunOrvix("--in hex:903C64 --force --capture " + capture.path(), false);
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadWhole(capture.path()), "\x90\x3C\x64");

    const OrvixRun nowhere = RunOrvix("--in hex:903C64 --capture /nonexistent/dir/out.mid", false);
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_TRUE(nowhere.ErrHas("/nonexistent/dir/out.mid")) << nowhere.err;
}

TEST(CaptureEndToEnd, ADirectoryIsSaidToBeOneWithOrWithoutForce)
{
    const std::string dir = std::filesystem::path(TempPath(".raw").path()).parent_path().string();
    for (const char* force : {"", "--force "}) {
        const OrvixRun refused = RunOrvix("--in hex:903C64 " + std::string(force) + "--capture " + dir, false);
        EXPECT_EQ(refused.exitCode, 2) << force;
        EXPECT_EQ(refused.err, "orvix: --capture " + dir + ": is a directory; give the path of a file\n") << force;
    }
}

} // namespace
} // namespace orvix::test
