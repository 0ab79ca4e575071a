// The thru's tap and sender: bytes out equal bytes in, a full ring counts
// what it drops without making the source wait, and the bytes after a gap
// go out from the next status byte on.

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/thru/FdThru.h"
#include "host/thru/ThreadedThru.h"
#include "host/thru/Thru.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// A thru whose sender never sends: the ring is all there is.
class StalledThru final : public Thru {
public:
    explicit StalledThru(std::size_t ringBytes) : Thru("--thru test", ringBytes) {}
    void Finish() override {}
    Bytes Take()
    {
        Bytes out;
        for (auto part = ring().Readable(); !part.empty(); part = ring().Readable()) {
            out.insert(out.end(), part.begin(), part.end());
            ring().Consume(part.size());
        }
        return out;
    }
    // The sender's gap (the target went away), and what it then sends.
    void Gap() { DropHeld(); }
    Bytes Send()
    {
        Bytes out;
        for (auto part = Sendable(); !part.empty(); part = Sendable()) {
            out.insert(out.end(), part.begin(), part.end());
            ring().Consume(part.size());
        }
        return out;
    }
    int wakes = 0;

private:
    void Wake() override { ++wakes; }
};

template <class Done>
bool Eventually(Done done, std::chrono::milliseconds most = 20s)
{
    const auto until = std::chrono::steady_clock::now() + most;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Reads what is there now, within a moment, from a non-blocking fd.
Bytes ReadSome(int fd, std::size_t atLeast)
{
    Bytes out;
    Eventually([&] {
        uint8_t chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            out.insert(out.end(), chunk, chunk + n);
        return out.size() >= atLeast;
    });
    return out;
}

TEST(ThruRing, WrapsAndSaysWhenItWasDrained)
{
    ThruRing ring(6); // rounded up to 8
    EXPECT_EQ(ring.capacity(), 8u);
    bool drained = false;
    const Bytes five{1, 2, 3, 4, 5};
    EXPECT_EQ(ring.Write(five, drained), 5u);
    EXPECT_TRUE(drained);
    EXPECT_EQ(ring.Write(five, drained), 3u); // what fits
    EXPECT_FALSE(drained);
    ring.Consume(6);
    EXPECT_EQ(ring.Readable().size(), 2u);
    EXPECT_EQ(ring.Write(five, drained), 5u); // across the end
    EXPECT_EQ(ring.Readable().size(), 2u);    // the piece up to the end
    EXPECT_EQ(ring.Discard(), 7u);
    EXPECT_EQ(ring.size(), 0u);
}

TEST(ThruTap, FullRingDropsAndCountsThenResumesAtAStatusByte)
{
    StalledThru thru(8);
    thru.Delivered(Bytes{0x90, 0x40, 0x7F, 0x41, 0x7F});
    EXPECT_EQ(thru.wakes, 1);
    // Three fit; the rest of the note under running status, and a clock
    // with no room, are dropped.
    thru.Delivered(Bytes{0x42, 0x7F, 0x43, 0x7F, 0xF8});
    EXPECT_EQ(thru.dropped(), 2u);
    EXPECT_EQ(thru.Take(), (Bytes{0x90, 0x40, 0x7F, 0x41, 0x7F, 0x42, 0x7F, 0x43}));
    // Room again: data bytes still wait for a status; a real-time byte and
    // a new message go out; a stray F7 does not end the wait.
    thru.Delivered(Bytes{0x44, 0x7F, 0xF8, 0xF7, 0x11, 0xB0, 0x07, 0x64});
    EXPECT_EQ(thru.dropped(), 6u);
    EXPECT_EQ(thru.Take(), (Bytes{0xF8, 0xB0, 0x07, 0x64}));
    EXPECT_EQ(thru.wakes, 2); // only into a drained ring
    EXPECT_EQ(thru.LineText(), "thru: 6 dropped");
}

TEST(ThruTap, AfterTheSendersGapSendingResumesAtAStatusByteTheSourceNeverSawIt)
{
    // The target went away and came back between two deliveries: the
    // source never saw it away, so only the sender knows of the gap.
    StalledThru thru(64);
    thru.Delivered(Bytes{0x90, 0x40, 0x7F});
    thru.Gap();
    thru.Delivered(Bytes{0x41, 0x7F, 0xF8, 0xF7, 0x42, 0x80, 0x40, 0x00, 0x43, 0x00});
    // A clock goes out at once; data under the old status and a stray F7
    // do not; the next status starts again, and running status after it.
    EXPECT_EQ(thru.Send(), (Bytes{0xF8, 0x80, 0x40, 0x00, 0x43, 0x00}));
    EXPECT_EQ(thru.dropped(), 3u + 4u);
}

TEST(ThruTimes, EachPositionHasTheTimeOfTheMarkInForce)
{
    ThruTimes times(2);
    const SourceTime spaced{10ms, 1ms};
    times.Mark(0, &spaced); // bytes 0-3, a millisecond apart
    times.Mark(4, nullptr); // bytes 4-5 without a time
    times.Mark(6, &spaced); // full: left out, 6 on keeps the mark before
    EXPECT_EQ(times.TimeOf(0), Clock::Duration(10ms));
    EXPECT_EQ(times.TimeOf(3), Clock::Duration(13ms));
    EXPECT_FALSE(times.TimeOf(4));
    EXPECT_FALSE(times.TimeOf(7));
    const SourceTime later{50ms};
    times.Mark(8, &later);
    EXPECT_EQ(times.TimeOf(9), Clock::Duration(50ms));
}

TEST(ThruTap, NeverWaitsForAStalledSender)
{
    StalledThru thru(1 << 10);
    const Bytes megabyte(1 << 20, 0x90);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i)
        thru.Delivered(megabyte);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(thru.Take().size(), 1u << 10);
    EXPECT_EQ(thru.dropped(), (16u << 20) - (1u << 10));
    std::printf("16 MB into a stalled thru took %.1f ms\n", std::chrono::duration<double, std::milli>(took).count());
}

class FdThruTest : public testing::Test {
protected:
    void SetUp() override
    {
        // As the host does: a reader that leaves shows as EPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = testing::TempDir() + "orvix-thru-" + std::to_string(::getpid());
        ::mkdir(dir_.c_str(), 0700);
        fifo_ = dir_ + "/fifo";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override
    {
        std::remove(fifo_.c_str());
        std::remove((dir_ + "/file").c_str());
        ::rmdir(dir_.c_str());
    }

    std::unique_ptr<Thru> Open(const std::string& text, std::size_t ringBytes = Thru::kRingBytes)
    {
        ThruTarget target;
        std::string error;
        EXPECT_TRUE(ParseThruTarget(text, target, error)) << error;
        auto thru = OpenFdThru(target, error, ringBytes);
        EXPECT_TRUE(thru) << error;
        return thru;
    }

    std::string dir_, fifo_;
};

TEST_F(FdThruTest, PseudoTerminalGetsTheBytesUnchanged)
{
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // Bytes a terminal's line discipline would translate: newline, return,
    // Ctrl-C, Ctrl-S.
    Bytes in{0x90, 0x0A, 0x0D, 0xF0, 0x03, 0x13, 0x7F, 0xF7, 0xFE};
    for (int i = 0; i < 2000; ++i)
        in.push_back(uint8_t(i % 256));
    for (const std::string kind : {"raw:", "serial:"}) {
        SCOPED_TRACE(kind);
        auto thru = Open(kind + name);
        ASSERT_TRUE(thru);
        for (std::size_t at = 0; at < in.size(); at += 100)
            thru->Delivered(std::span(in).subspan(at, std::min<std::size_t>(100, in.size() - at)));
        EXPECT_EQ(ReadSome(master, in.size()), in);
        thru->Finish();
        EXPECT_EQ(thru->sent(), in.size());
        EXPECT_EQ(thru->dropped(), 0u);
        EXPECT_TRUE(thru->ExitMessages().empty());
    }
    ::close(slave);
    ::close(master);
}

// A sender that would go on for half a minute at its pace after the end
// (as the ALSA thru does), and a target that never takes a byte.
class SlowThru final : public ThreadedThru {
public:
    SlowThru() : ThreadedThru("--thru slow", 4096) { StartSender(); }
    ~SlowThru() override { Finish(); }

private:
    Sent Send(std::span<const uint8_t>) override { return {}; }
    std::chrono::milliseconds FinalSend(std::size_t) const override { return 30s; }
};

TEST(ThreadedThru, ARunSomeoneEndedEndsAtOnceWhateverThePace)
{
    SlowThru thru;
    thru.Delivered(Bytes(1000, 0xF8));
    thru.Hurry();
    const auto start = std::chrono::steady_clock::now();
    thru.Finish();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(thru.dropped(), 1000u);
    EXPECT_LT(took, 10s); // about 100 ms, not the pace's 30 s
    std::printf("Finish of a hurried thru took %.1f ms\n", std::chrono::duration<double, std::milli>(took).count());
}

TEST_F(FdThruTest, StalledReaderDropsWhatDoesNotFitAndFinishesAtOnce)
{
    const int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto thru = Open("raw:" + fifo_, 4096);
    ASSERT_TRUE(thru);
    // Far more than the pipe and the ring hold, while nobody reads.
    const Bytes chunk(1 << 16, 0xF8);
    for (int i = 0; i < 64; ++i)
        thru->Delivered(chunk);
    const auto start = std::chrono::steady_clock::now();
    thru->Finish();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(thru->sent() + thru->dropped(), 64u << 16);
    EXPECT_GT(thru->dropped(), 0u);
    EXPECT_EQ(ReadSome(reader, thru->sent()).size(), thru->sent());
    EXPECT_LT(took, 10s); // about 100 ms
    std::printf("Finish with a stalled reader took %.1f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
    ::close(reader);
}

TEST_F(FdThruTest, ReaderThatLeavesIsSaidAndTheFifoIsOpenedAgainWhenItIsBack)
{
    int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto thru = Open("raw:" + fifo_);
    ASSERT_TRUE(thru);
    thru->Delivered(Bytes{0x90, 0x40, 0x7F});
    EXPECT_EQ(ReadSome(reader, 3), (Bytes{0x90, 0x40, 0x7F}));
    ::close(reader);

    // The write fails: said, and what comes meanwhile is dropped.
    EXPECT_TRUE(Eventually([&] {
        thru->Delivered(Bytes{0xF8});
        return !thru->LineText().empty() && thru->LineText().find("dropped") == std::string::npos;
    })) << thru->LineText();
    EXPECT_NE(thru->LineText().find("Broken pipe"), std::string::npos) << thru->LineText();

    reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(Eventually([&] { return thru->notices().state() == SourceState::Connected; }));
    // Back: the first bytes wait for a status byte.
    thru->Delivered(Bytes{0x41, 0x7F, 0x80, 0x40, 0x00});
    EXPECT_EQ(ReadSome(reader, 3), (Bytes{0x80, 0x40, 0x00}));
    thru->Finish();
    const std::vector<std::string> said = thru->ExitMessages();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("waiting for it to come back"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("is back"), std::string::npos) << said[1];
    EXPECT_NE(said[2].find("bytes dropped"), std::string::npos) << said[2];
    ::close(reader);
}

TEST_F(FdThruTest, WhatCannotBeATargetIsRefusedWithItsReason)
{
    std::FILE* file = std::fopen((dir_ + "/file").c_str(), "w");
    std::fputs("keep", file);
    std::fclose(file);
    struct Case {
        std::string target;
        const char* error;
    };
    const Case cases[] = {
        {"raw:" + dir_ + "/file", "is a regular file"},
        {"raw:" + dir_ + "/absent", "No such file"},
        {"serial:/dev/null@31250", "is not a serial line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ThruTarget target;
        std::string error;
        ASSERT_TRUE(ParseThruTarget(c.target, target, error)) << error;
        EXPECT_FALSE(OpenFdThru(target, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.rfind("--thru ", 0), 0u) << error;
    }
    std::FILE* kept = std::fopen((dir_ + "/file").c_str(), "r");
    char text[8] = {};
    std::fgets(text, sizeof text, kept);
    std::fclose(kept);
    EXPECT_STREQ(text, "keep");
}

} // namespace
} // namespace orvix
