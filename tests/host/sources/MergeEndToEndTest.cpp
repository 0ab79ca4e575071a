// Several --in sources merged, through the real binary: every message of
// each shows, in its source's order; headless, the input ends once every
// finite source has ended; a live pseudo-terminal merged with a hex: stream.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/LiveChild.h"
#include "host/OrvixRun.h"
#include "host/sources/PseudoTerminal.h"

namespace orvix::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The screen's text, row after row.
std::string ScreenText(const OrvixRun& run)
{
    std::string text;
    for (int row = 1; row <= int(run.screen["text"].size()); ++row)
        text += run.Row(row) + "\n";
    return text;
}

// Each line shows, and those of one list (one source's lines in one pane)
// in the order given.
void ExpectShownInOrder(const std::string& text, const std::vector<std::vector<std::string>>& lists)
{
    for (const auto& lines : lists) {
        std::size_t after = 0;
        for (const std::string& line : lines) {
            const std::size_t at = text.find(line, after);
            EXPECT_NE(at, std::string::npos) << "'" << line << "' not shown in order:\n" << text;
            after = at == std::string::npos ? after : at + 1;
        }
    }
}

// What the three sources of the runs below show, by source and pane: notes
// and a program change under running status; controllers under running
// status and a sysex; a song position, then notes.
const std::vector<std::vector<std::string>> kLines = {
    {"C1 Note On $3C V $64", "C1 Note On $3E V $64"},
    {"C1 Program 5"},
    {"C2 (7) Volume $7F", "C2 Control 10  $40"},
    {"F0 41 10 42 F7  (4 bytes)"},
    {"SongPointer $10 $20"},
    {"C3 Note On $40 V $50", "C3 Note On $41 V $50"},
};

TEST(MergeEndToEnd, EveryMessageOfEachSourceShows)
{
    TempPath file(".raw");
    file.Write({0xB1, 0x07, 0x7F, 0x0A, 0x40, 0xF0, 0x41, 0x10, 0x42, 0xF7});
    for (const char* rate : {"max", "wire"}) {
        SCOPED_TRACE(rate);
        const OrvixRun run = RunOrvix(std::string("--display cga --stats --rate ") + rate +
                                      " --in 'hex:903C64 3E64 F8 C005' --in raw:" + file.path() +
                                      " --in 'hex:F2 1020 924050 4150'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(run.HasScreen()) << run.out << run.err;
        ExpectShownInOrder(ScreenText(run), kLines);
        EXPECT_TRUE(run.ErrHas("dropped: 0\n")) << run.err;
    }
}

TEST(MergeEndToEnd, HeadlessInputEndsWhenEverySourceHasEnded)
{
    // A source that goes away must not take the input with it: a write to
    // the other FIFO after it fails rather than ending the test.
    struct sigaction ignore = {};
    struct sigaction old = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    {
        testing_support::Fifo first, second;
        testing_support::LiveChild run({"--headless", "--display", "cga", "--dump", "text", "--in",
                                        "raw:" + first.path, "--in", "raw:" + second.path});
        ASSERT_TRUE(first.Open());
        ASSERT_TRUE(second.Open());
        ASSERT_TRUE(first.Write({0x90, 0x3C, 0x64}));
        ASSERT_TRUE(second.Write({0xB1, 0x07, 0x7F}));
        first.Close();
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(second.Write({0x0A, 0x40})) << "the input ended with its first source";
        const auto closed = std::chrono::steady_clock::now();
        second.Close();
        EXPECT_EQ(run.Wait(), 0) << run.err;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
        EXPECT_LT(seconds, 20) << "the run did not end with its last source";
        RecordProperty("seconds_from_last_end_to_exit", std::to_string(seconds));
        EXPECT_NE(run.out.find("C1 Note On $3C V $64"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("C2 (7) Volume $7F"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("C2 Control 10  $40"), std::string::npos) << run.out;
    }
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(MergeEndToEnd, ALiveDeviceMergedWithARecording)
{
    // The hex: stream goes from the start (the program takes it as it is
    // ready: none is lost while it starts); the device's bytes come later,
    // under running status of their own.
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().empty());
    std::thread writer([&] {
        for (int i = 0; i < 500 && !pty.Raw(); ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        const Bytes bytes{0xB1, 0x07, 0x7F, 0x0A, 0x40, 0xF0, 0x41, 0x10, 0x42, 0xF7};
        EXPECT_EQ(::write(pty.writer(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    });
    const OrvixRun run = RunOrvix("--display cga --stats --timeout 3 --in 'hex:903C64 3E64 F8 C005' --in raw:" +
                                  pty.path() + " --in 'hex:F2 1020 924050 4150'");
    writer.join();
    EXPECT_EQ(run.exitCode, 124) << "a live source never ends by itself\n" << run.err;
    ASSERT_TRUE(run.HasScreen()) << run.out << run.err;
    ExpectShownInOrder(ScreenText(run), kLines);
    EXPECT_TRUE(run.ErrHas("dropped: 0\n")) << run.err;
}

} // namespace
} // namespace orvix::test
