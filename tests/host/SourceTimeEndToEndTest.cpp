// Recorded sources keep their own time in the real binary: a song replayed
// at --rate max tells its file's tempo and logs its rows at the file's
// times; a raw file replayed at max reads as sent down a MIDI cable.

#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "host/OrvixRun.h"
#include "host/SmfFiles.h"

namespace orvix::test {
namespace {

std::string Stat(const std::string& err, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("(^|\n)" + name + ": ([^\n]*)\n")))
        return "(none)";
    return m[2];
}

// Two quarter notes of clock (F8 escaped by F7) at the file's tempo.
std::vector<uint8_t> ClockSong(uint32_t microsecondsPerQuarter)
{
    SmfTrack track;
    track.Tempo(0, microsecondsPerQuarter).Event(0, {0x90, 0x3C, 0x64});
    for (int i = 0; i < 49; ++i)
        track.Sysex(i == 0 ? 0 : 20, 0xF7, {0xF8}); // 480 ticks a quarter: a clock every 20
    track.End();
    return SmfFile(0, 480, {track});
}

TEST(SourceTimeEndToEnd, ASongAtMaxTellsItsFilesTempo)
{
    struct Case {
        uint32_t microsecondsPerQuarter;
        const char* bpm;
    };
    for (const Case& c : {Case{500'000, "120.0"}, Case{400'000, "150.0"}, Case{1'000'000, "60.0"}}) {
        SCOPED_TRACE(c.bpm);
        TempPath file(".mid");
        file.Write(ClockSong(c.microsecondsPerQuarter));
        const OrvixRun run = RunOrvix("--stats --rate max --in smf:" + file.path(), false);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Stat(run.err, "clock-bpm"), c.bpm) << run.err;
    }
}

TEST(SourceTimeEndToEnd, ARawFileAtMaxReadsAsSentDownACable)
{
    // A clock every 65 bytes, 320 us a byte: 20.8 ms a clock, 120.2 BPM.
    std::vector<uint8_t> bytes;
    for (int clock = 0; clock < 30; ++clock) {
        bytes.push_back(0xF8);
        for (int i = 0; i < 32; ++i)
            bytes.insert(bytes.end(), {uint8_t(i % 2 ? 0x3E : 0x3C), 0x40});
    }
    bytes.insert(bytes.begin(), 0x90);
    TempPath file(".raw");
    file.Write(bytes);
    const OrvixRun run = RunOrvix("--stats --rate max --in raw:" + file.path(), false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Stat(run.err, "clock-bpm"), "120.2") << run.err;
}

// The log's lines as (seconds, the rest).
std::vector<std::pair<std::string, std::string>> LogLines(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        lines.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
}

// Notes at 0 s, 1 s and 2.5 s. A row is logged once the pane finishes it:
// in real time as its message ends, at the time of its own last byte; at
// max the next message may already have begun and ended it, so a row may
// stand at the next message's time; the log ends at the song's length.
TEST(SourceTimeEndToEnd, TheLogOfASongStandsAtTheFilesTimes)
{
    SmfTrack track;
    track.Tempo(0, 500'000)
        .Event(0, {0x90, 0x3C, 0x64})
        .Event(960, {0x90, 0x3E, 0x64})
        .Event(1440, {0x90, 0x40, 0x64})
        .End();
    TempPath file(".mid");
    file.Write(SmfFile(0, 480, {track}));
    const std::vector<std::string> texts{"note C1 Note On $3C V $64", "note C1 Note On $3E V $64",
                                         "note C1 Note On $40 V $64"};
    const OrvixRun timed = RunOrvix("--log - --in smf:" + file.path(), false);
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.out, "0.000 " + texts[0] + "\n1.000 " + texts[1] + "\n2.500 " + texts[2] + "\n");

    const OrvixRun fast = RunOrvix("--rate max --log - --in smf:" + file.path(), false);
    EXPECT_EQ(fast.exitCode, 0) << fast.err;
    const auto lines = LogLines(fast.out);
    ASSERT_EQ(lines.size(), 3u) << fast.out;
    const char* const times[][2] = {{"0.000", "1.000"}, {"1.000", "2.500"}, {"2.500", "2.500"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].second, texts[i]);
        EXPECT_TRUE(lines[i].first == times[i][0] || lines[i].first == times[i][1]) << fast.out;
    }

    const OrvixRun json = RunOrvix("--rate max --log - --log-format json --in smf:" + file.path(), false);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"t\": 2.500, \"pane\": \"note\", \"text\": \"C1 Note On $40 V $64\"}\n"),
              std::string::npos)
        << json.out;
}

// The trace stands at the file's times too, at --rate max as in real time.
TEST(SourceTimeEndToEnd, TheTraceOfASongKeepsTheFilesTimesAtMax)
{
    SmfTrack track;
    track.Tempo(0, 500'000)
        .Event(0, {0x90, 0x3C, 0x64})
        .Event(960, {0x90, 0x3E, 0x64})
        .Event(1440, {0x80, 0x3E, 0x00})
        .End();
    TempPath file(".mid");
    file.Write(SmfFile(0, 480, {track}));
    const OrvixRun run = RunOrvix("--rate max --trace - --in smf:" + file.path(), false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0.000 90 3C 64    note-on 1 C4 (60) 100\n"
                       "1.000 90 3E 64    note-on 1 D4 (62) 100\n"
                       "2.500 80 3E 00    note-off 1 D4 (62) 0\n")
        << run.out;
}

} // namespace
} // namespace orvix::test
