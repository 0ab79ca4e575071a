#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/HandClock.h"
#include "host/info/ClockTempo.h"
#include "host/info/HostLine.h"
#include "host/info/InfoCounters.h"
#include "host/info/MessageCounter.h"
#include "host/info/SourceStatus.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct Info {
    HandClock clock;
    InfoCounters line{clock};

    void Send(const Bytes& bytes) { line.Delivered(bytes); }
    // Timing clocks at a tempo, `count` of them, a clock period apart.
    void Clocks(double bpm, int count)
    {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(60.0 / bpm / 24));
        for (int i = 0; i < count; ++i) {
            clock.Advance(period);
            Send({0xF8});
        }
    }
};

TEST(InfoCounters, TempoOfTheClockOverTheLastQuarterNote)
{
    Info info;
    EXPECT_FALSE(info.line.Read().bpm);
    EXPECT_FALSE(info.line.Read().lastBpm);
    info.Clocks(120, 1);
    EXPECT_FALSE(info.line.Read().bpm) << "one clock tells no tempo";
    info.Clocks(120, 48);
    ASSERT_TRUE(info.line.Read().bpm);
    EXPECT_NEAR(*info.line.Read().bpm, 120.0, 0.05);

    // A new tempo is read in full once a quarter note has passed at it.
    info.Clocks(100, 25);
    EXPECT_NEAR(*info.line.Read().bpm, 100.0, 0.05);

    // One clock 5 ms late moves the tempo by far less than the 0.5 BPM
    // a simple first-to-last average would.
    info.Clocks(120, 30);
    info.clock.Advance(20833us + 5ms);
    info.Send({0xF8});
    EXPECT_NEAR(*info.line.Read().bpm, 120.0, 0.5);

    // Nothing once no clock has come for a second; the last tempo is kept.
    info.clock.Advance(1001ms);
    EXPECT_FALSE(info.line.Read().bpm);
    ASSERT_TRUE(info.line.Read().lastBpm);
    EXPECT_NEAR(*info.line.Read().lastBpm, 120.0, 0.5);
    // After such a gap the count starts afresh: the gap is not a period.
    info.Clocks(90, 25);
    EXPECT_NEAR(*info.line.Read().bpm, 90.0, 0.05);
}

TEST(InfoCounters, StopShowsStoppedUntilStartOrContinue)
{
    for (uint8_t again : {uint8_t(0xFA), uint8_t(0xFB)}) {
        SCOPED_TRACE(int(again));
        Info info;
        info.Clocks(120, 25);
        info.Send({0xFC});
        EXPECT_TRUE(info.line.Read().stopped);
        EXPECT_NE(DrawHostLine(info.line.Read(), {}).find("stopped"), std::string::npos);
        EXPECT_EQ(DrawHostLine(info.line.Read(), {}).find("BPM"), std::string::npos);
        info.Clocks(120, 3); // clocks while stopped keep it stopped
        EXPECT_TRUE(info.line.Read().stopped);
        info.Send({again});
        info.Clocks(120, 2);
        EXPECT_FALSE(info.line.Read().stopped);
        EXPECT_NE(DrawHostLine(info.line.Read(), {}).find("120.0 BPM"), std::string::npos);
    }
}

TEST(InfoCounters, SensingLostAfterMoreThan300msOfSilence)
{
    Info info;
    // Silence before any FEh is no loss.
    info.Send({0x90, 0x3C, 0x64});
    info.clock.Advance(2s);
    EXPECT_FALSE(info.line.Read().sensingLost);

    info.Send({0xFE});
    info.clock.Advance(300ms);
    EXPECT_FALSE(info.line.Read().sensingLost) << "300 ms is not more than 300 ms";
    info.clock.Advance(1ms);
    EXPECT_TRUE(info.line.Read().sensingLost);
    info.clock.Advance(5s);
    EXPECT_TRUE(info.line.Read().sensingLost);
    EXPECT_EQ(info.line.Read().sensingLosses, 1u);
    EXPECT_NE(DrawHostLine(info.line.Read(), {}).find("sensing lost"), std::string::npos);

    // Any byte ends it; without a new FEh silence is no loss again.
    info.Send({0x80, 0x3C, 0x00});
    EXPECT_FALSE(info.line.Read().sensingLost);
    EXPECT_EQ(DrawHostLine(info.line.Read(), {}).find("sensing"), std::string::npos);
    info.clock.Advance(1s);
    EXPECT_FALSE(info.line.Read().sensingLost);

    // Steady sensing every 250 ms is no loss; a gap that nobody looked at
    // while it lasted still counts once bytes come again.
    for (int i = 0; i < 8; ++i) {
        info.Send({0xFE});
        info.clock.Advance(250ms);
        EXPECT_FALSE(info.line.Read().sensingLost);
    }
    info.clock.Advance(400ms);
    info.Send({0xFE});
    EXPECT_FALSE(info.line.Read().sensingLost);
    EXPECT_EQ(info.line.Read().sensingLosses, 2u);
}

TEST(InfoCounters, RatesOverTheLastSecondAndTotals)
{
    Info info;
    // 100 notes of 3 bytes in the first second, then 10 under running status.
    for (int i = 0; i < 100; ++i) {
        info.Send({0x90, 0x3C, 0x64});
        info.clock.Advance(10ms);
    }
    InfoReading reading = info.line.Read();
    EXPECT_EQ(reading.bytes, 300u);
    EXPECT_EQ(reading.messages, 100u);
    EXPECT_GE(reading.bytesPerSecond, 225u); // a quarter second may still be under way
    EXPECT_LE(reading.bytesPerSecond, 300u);
    info.Send({0x3E, 0x64, 0x40, 0x64, 0x41, 0x64});
    info.clock.Advance(1s);
    reading = info.line.Read();
    EXPECT_EQ(reading.bytes, 306u);
    EXPECT_EQ(reading.messages, 103u);
    EXPECT_EQ(reading.bytesPerSecond, 6u);
    EXPECT_EQ(reading.messagesPerSecond, 3u);
    info.clock.Advance(1s);
    EXPECT_EQ(info.line.Read().bytesPerSecond, 0u);
    EXPECT_EQ(info.line.Read().bytes, 306u);
}

// A replay faster than real time: bytes with the source's own times, all
// pushed at one moment of the clock.
TEST(InfoCounters, TempoSensingAndRatesOnTheSourcesOwnTime)
{
    Info info;
    const Clock::Duration period = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(0.5 / 24));
    for (int i = 0; i < 48; ++i)
        info.line.DeliveredAt(Bytes{0xF8}, SourceTime{i * period});
    ASSERT_TRUE(info.line.Read().bpm);
    EXPECT_NEAR(*info.line.Read().bpm, 120.0, 0.01);

    // Sensing, then 400 ms of the source's silence: a loss, though no time
    // passed on the clock; 200 ms is none.
    const Clock::Duration end = 48 * period;
    info.line.DeliveredAt(Bytes{0xFE}, SourceTime{end});
    info.line.DeliveredAt(Bytes{0xFE}, SourceTime{end + 200ms});
    EXPECT_EQ(info.line.Read().sensingLosses, 0u);
    info.line.DeliveredAt(Bytes{0x90, 0x3C, 0x64}, SourceTime{end + 600ms});
    EXPECT_EQ(info.line.Read().sensingLosses, 1u);

    // After the last byte the timeline moves on with the clock.
    info.clock.Advance(1001ms);
    EXPECT_FALSE(info.line.Read().bpm);
    EXPECT_NEAR(*info.line.Read().lastBpm, 120.0, 0.01);

    // A source time that steps back (a source that started again) goes on
    // from the timeline's now: no negative period, no tempo out of nothing,
    // and its clocks tell their tempo again.
    info.line.DeliveredAt(Bytes{0xF8}, SourceTime{0s});
    EXPECT_FALSE(info.line.Read().bpm);
    for (int i = 1; i < 25; ++i)
        info.line.DeliveredAt(Bytes{0xF8}, SourceTime{i * period / 2});
    EXPECT_NEAR(*info.line.Read().bpm, 240.0, 0.01);
    EXPECT_EQ(info.line.Read().bytes, 48u + 2u + 3u + 25u);
}

// Rates over the last whole second of the source's time, not of arrival
// (by which every byte below came in the current quarter second).
TEST(InfoCounters, RatesOnTheSourcesOwnTime)
{
    Info info;
    info.line.DeliveredAt(Bytes{0x90, 0x3C, 0x64}, SourceTime{100ms});
    info.line.DeliveredAt(Bytes{0x3E, 0x64}, SourceTime{1100ms});
    info.line.DeliveredAt(Bytes{0xF8}, SourceTime{2100ms});
    EXPECT_EQ(info.line.Read().bytesPerSecond, 2u);
    EXPECT_EQ(info.line.Read().messagesPerSecond, 1u);
    EXPECT_EQ(info.line.Read().bytes, 6u);
}

// Bytes spread at a byte time each, as a line carries a raw file: a clock
// every 65 bytes at 320 us a byte is 120 BPM.
TEST(InfoCounters, BytesOfOnePushSpreadOverTheirTimes)
{
    Info info;
    Bytes stream;
    for (int clock = 0; clock < 30; ++clock) {
        stream.push_back(0xF8);
        for (int i = 0; i < 64; ++i)
            stream.push_back(i % 2 ? 0x64 : 0x3C);
    }
    info.line.DeliveredAt(stream, SourceTime{0s, std::chrono::nanoseconds(20'833'333) / 65});
    ASSERT_TRUE(info.line.Read().bpm);
    EXPECT_NEAR(*info.line.Read().bpm, 120.0, 0.1);
    EXPECT_EQ(info.line.Read().bytes, stream.size());
}

// One push of spaced bytes counts as the same bytes pushed one at a time at
// their times: rates by quarter second across the buckets' edges, message
// counts across them, and the sensing where bytes stand further apart than
// its timeout.
TEST(InfoCounters, OnePushCountsAsItsBytesOneByOne)
{
    Bytes stream;
    for (int i = 0; i < 700; ++i) {
        const uint8_t kinds[] = {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xFE, 0xF0, 0x01, 0xF7, 0xF8, 0x40};
        stream.push_back(kinds[(i * 7) % std::size(kinds)]);
    }
    for (const Clock::Duration perByte :
         {Clock::Duration::zero(), Clock::Duration(320us), Clock::Duration(1ms), Clock::Duration(3ms + 7ns),
          Clock::Duration(250ms), Clock::Duration(400ms)}) {
        SCOPED_TRACE(perByte.count());
        Info whole, single;
        whole.line.DeliveredAt(stream, SourceTime{5ms, perByte});
        for (std::size_t i = 0; i < stream.size(); ++i)
            single.line.DeliveredAt(Bytes{stream[i]}, SourceTime{5ms + perByte * int64_t(i)});
        for (const Clock::Duration later : {Clock::Duration::zero(), Clock::Duration(600ms)}) {
            whole.clock.Advance(later);
            single.clock.Advance(later);
            const InfoReading a = whole.line.Read(), b = single.line.Read();
            EXPECT_EQ(a.bytes, b.bytes);
            EXPECT_EQ(a.messages, b.messages);
            EXPECT_EQ(a.bytesPerSecond, b.bytesPerSecond);
            EXPECT_EQ(a.messagesPerSecond, b.messagesPerSecond);
            EXPECT_EQ(a.sensingLosses, b.sensingLosses);
            // Within one push a loss stays shown to its end, though bytes
            // followed it; pushed apart, the next byte clears it.
            if (perByte <= InfoCounters::kSensingTimeout) {
                EXPECT_EQ(a.sensingLost, b.sensingLost);
            }
            EXPECT_EQ(a.bpm.has_value(), b.bpm.has_value());
        }
    }
}

// Runs handed at once count as the pushes they stand for: clocks, a
// sensing loss between two runs, rates and totals.
TEST(InfoCounters, RunsCountAsTheirPushes)
{
    const Bytes bytes{0xF8, 0x90, 0x3C, 0x64, 0xFE, 0xF8, 0x3E, 0x64, 0xF8, 0xB0, 0x07, 0x40, 0xF8};
    const Clock::Duration period = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(0.5 / 24));
    const InletRun runs[] = {{4, SourceTime{0s}},   {5, SourceTime{period}},      {8, SourceTime{2 * period}},
                             {9, SourceTime{700ms}}, {12, SourceTime{700ms + period}}, {13, SourceTime{900ms}}};
    Info together, apart;
    together.line.DeliveredRuns(bytes, runs);
    std::size_t begin = 0;
    for (const InletRun& run : runs) {
        apart.line.DeliveredAt(std::span<const uint8_t>(bytes).subspan(begin, run.end - begin), run.time);
        begin = run.end;
    }
    const InfoReading a = together.line.Read(), b = apart.line.Read();
    EXPECT_EQ(a.bytes, bytes.size());
    EXPECT_EQ(a.messages, 8u);
    EXPECT_EQ(a.sensingLosses, 1u);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.sensingLosses, b.sensingLosses);
    EXPECT_EQ(a.bytesPerSecond, b.bytesPerSecond);
    EXPECT_EQ(a.messagesPerSecond, b.messagesPerSecond);
    EXPECT_EQ(a.lastBpm, b.lastBpm);
}

// The tempo read now and then is the tempo read at every clock: steady,
// bunched (clocks at one time, which tell no tempo, after ones that did),
// sparse (gaps past the timeout) and stepping back.
TEST(ClockTempo, ReadNowAndThenAsAtEveryClock)
{
    uint64_t seed = 99;
    auto next = [&seed](uint64_t below) {
        seed = seed * 6'364'136'223'846'793'005ull + 1'442'695'040'888'963'407ull;
        return (seed >> 33) % below;
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        ClockTempo everyClock, nowAndThen;
        Clock::TimePoint at{};
        for (int i = 0; i < 20'000; ++i) {
            const int64_t step = kind == 0   ? 20'833'333 + int64_t(next(2'000'000)) - 1'000'000
                                 : kind == 1 ? (next(30) == 0 ? 1000 : 0)
                                 : kind == 2 ? int64_t(next(1'300'000'000))
                                             : int64_t(next(2'000'000'000)) - 900'000'000;
            at += std::chrono::nanoseconds(step);
            everyClock.Tick(at);
            nowAndThen.Tick(at);
            const std::optional<double> bpm = everyClock.Bpm(at), last = everyClock.last();
            if (next(40) != 0)
                continue;
            ASSERT_EQ(nowAndThen.Bpm(at), bpm) << "clock " << i;
            ASSERT_EQ(nowAndThen.last(), last) << "clock " << i;
        }
    }
}

TEST(MessageCounter, MessagesAsAReceiverFramesThem)
{
    struct Case {
        const char* what;
        Bytes bytes;
        unsigned messages;
    };
    const Case cases[] = {
        {"notes with their status", {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, 2},
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x64}, 3},
        {"one data byte each", {0xC0, 0x05, 0x06, 0x07, 0xD0, 0x40}, 4},
        {"an unfinished message counts", {0x90, 0x3C}, 1},
        {"sysex is one", {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}, 1},
        {"sysex ended by a status byte", {0xF0, 0x41, 0x90, 0x3C, 0x64}, 2},
        {"real time inside a message", {0x90, 0x3C, 0xF8, 0x64, 0x3E, 0xFE, 0x64}, 4},
        {"real time inside sysex", {0xF0, 0x01, 0xF8, 0x02, 0xF7}, 2},
        {"system common ends running status", {0x90, 0x3C, 0x64, 0xF3, 0x05, 0x3E, 0x64}, 2},
        {"song position, tune request", {0xF2, 0x01, 0x02, 0xF6}, 2},
        {"data with no status", {0x3C, 0x64}, 0},
        {"stray end of exclusive", {0xF7}, 0},
        {"an end of exclusive outside a sysex ends running status", {0x90, 0x3C, 0x64, 0xF7, 0x3E, 0x64}, 1},
        {"undefined status bytes", {0xF4, 0x3C, 0xF9, 0xF5, 0xFD}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageCounter counter;
        unsigned messages = 0;
        for (uint8_t byte : c.bytes)
            messages += counter.Add(byte);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(SourceStatus, NamesTheStateAndAReturnAfterItHadGone)
{
    SourceNotices notices;
    SourceStatus status(notices);
    EXPECT_EQ(status.Now(), "connected");
    notices.Post(SourceState::Gone, "gone");
    EXPECT_EQ(status.Now(), "gone");
    notices.Post(SourceState::Connected, "back");
    EXPECT_EQ(status.Now(), "reconnected");
    // What a connected source says it is joined to replaces the word.
    notices.Describe("waiting for a device");
    EXPECT_EQ(status.Now(), "waiting for a device");
    notices.Post(SourceState::Gone, "");
    EXPECT_EQ(status.Now(), "gone");
    notices.Describe("");
    notices.Post(SourceState::Connected, "");
    EXPECT_EQ(status.Now(), "reconnected");
    notices.Post(SourceState::Ended, "");
    EXPECT_EQ(status.Now(), "ended");
}

} // namespace
} // namespace orvix
