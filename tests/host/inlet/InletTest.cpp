// The inlet: what its taps are told, the stage between them, and the push
// that never waits.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "host/inlet/Inlet.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Records what a tap is told; with `timed` it reads times, else it takes
// every push as come now.
struct RecordingTap final : InletTap {
    explicit RecordingTap(bool readsTimes) : timed(readsTimes) {}
    void Delivered(std::span<const uint8_t> bytes) override { pushes.push_back({Bytes(bytes.begin(), bytes.end()), {}}); }
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) override
    {
        if (!timed)
            return InletTap::DeliveredAt(bytes, time);
        pushes.push_back({Bytes(bytes.begin(), bytes.end()), time.at});
    }
    struct Push {
        Bytes bytes;
        std::optional<Clock::Duration> at;
    };
    bool timed;
    std::vector<Push> pushes;
    std::size_t seen() const
    {
        std::size_t n = 0;
        for (const Push& p : pushes)
            n += p.bytes.size();
        return n;
    }
};

// Doubles every byte, as much as a stage may grow what it is handed.
struct DoublingStage final : InletStage {
    std::span<const uint8_t> Pass(std::span<const uint8_t> bytes) override
    {
        out.clear();
        for (const uint8_t b : bytes)
            out.insert(out.end(), {b, b});
        return out;
    }
    Bytes out;
};

TEST(Inlet, TapsAreToldTheSourcesTimeOrTakeThePushAsComeNow)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated);
    Inlet inlet(wire);
    RecordingTap timed(true), plain(false);
    inlet.AddTap(timed);
    inlet.AddTap(plain);
    ASSERT_TRUE(inlet.Push(Bytes{0x90, 0x3C, 0x64}, SourceTime{1500ms}));
    ASSERT_TRUE(inlet.Push(Bytes{0xF8}));
    for (const RecordingTap* tap : {&timed, &plain}) {
        ASSERT_EQ(tap->pushes.size(), 2u);
        EXPECT_EQ(tap->pushes[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
        EXPECT_EQ(tap->pushes[1].bytes, Bytes{0xF8});
        EXPECT_FALSE(tap->pushes[1].at);
    }
    EXPECT_EQ(timed.pushes[0].at, Clock::Duration(1500ms));
    EXPECT_FALSE(plain.pushes[0].at);
    EXPECT_EQ(wire.queued(), 4u);
}

// The taps see what the source sent, the queued taps and the card what the
// stage passed, with the time of the chunk it came in.
TEST(Inlet, TheStageStandsBetweenTheTapsAndTheCard)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated);
    wire.KeepSourceTimes();
    Inlet inlet(wire);
    RecordingTap before(true), after(true);
    DoublingStage stage;
    inlet.AddTap(before);
    inlet.SetStage(&stage);
    inlet.AddQueuedTap(after);
    ASSERT_TRUE(inlet.Push(Bytes{0x90, 0x3C}, SourceTime{2s, 1ms}));
    EXPECT_EQ(before.pushes.at(0).bytes, (Bytes{0x90, 0x3C}));
    EXPECT_EQ(after.pushes.at(0).bytes, (Bytes{0x90, 0x90, 0x3C, 0x3C}));
    EXPECT_EQ(after.pushes.at(0).at, Clock::Duration(2s));
    uint8_t byte = 0;
    ASSERT_TRUE(wire.Take(byte));
    EXPECT_EQ(byte, 0x90);
    EXPECT_EQ(wire.TakenTime(), Clock::Duration(2s));
}

// Records what a message tap is told: each part as its bytes, with the
// time of the push it came in.
struct MessageTap final : InletMessageTap {
    void Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages,
                const SourceTime* time) override
    {
        for (const FramedMessage& m : messages)
            parts.push_back(Bytes(bytes.begin() + m.offset, bytes.begin() + m.offset + m.length));
        times.push_back(time ? std::optional(time->at) : std::nullopt);
        for (const FramedMessage& m : messages)
            whole += m.whole ? 1 : 0;
    }
    void InputIs(unsigned input) override { inputs.push_back(input); }
    std::vector<Bytes> parts;
    std::vector<std::optional<Clock::Duration>> times;
    std::vector<unsigned> inputs;
    int whole = 0;
};

// Each side frames its own stream: the source's before the stage, what
// the stage passed after it; a long push is told a chunk at a time, each
// with the time of its first byte.
TEST(Inlet, MessageTapsSeeEachSideFramed)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated, 4 * InletStage::kChunk);
    Inlet inlet(wire);
    MessageTap before, after;
    DoublingStage stage;
    inlet.AddTap(before);
    inlet.SetStage(&stage);
    inlet.AddQueuedTap(after);
    inlet.SetInput(2);
    ASSERT_TRUE(inlet.Push(Bytes{0x90, 0x3C, 0x64}, SourceTime{1s, 1ms}));
    EXPECT_EQ(before.parts, (std::vector<Bytes>{{0x90, 0x3C, 0x64}}));
    // 90 90 3C 3C 64 64: a note cut short, then two under running status.
    EXPECT_EQ(after.parts, (std::vector<Bytes>{{0x90}, {0x90, 0x3C, 0x3C}, {0x64, 0x64}}));
    EXPECT_EQ(before.inputs, std::vector<unsigned>{2});
    EXPECT_EQ(after.inputs, std::vector<unsigned>{2});

    Bytes sysex(InletStage::kChunk + 10, 0x55);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    before = {};
    inlet.SetStage(nullptr);
    ASSERT_TRUE(inlet.Push(sysex, SourceTime{2s, 1ms}));
    ASSERT_EQ(before.parts.size(), 2u);
    EXPECT_EQ(before.parts[0].size() + before.parts[1].size(), sysex.size());
    EXPECT_EQ(before.whole, 1);
    EXPECT_EQ(before.times, (std::vector<std::optional<Clock::Duration>>{
                                2s, Clock::Duration(2s) + int64_t(InletStage::kChunk) * Clock::Duration(1ms)}));
}

// Runs of one time each pushed at once: every tap, plain or framed, on
// either side, is told each run as the push it was; the wire takes them
// all. A stage, or a wire that keeps a time a byte, rules runs out.
TEST(Inlet, RunsReachTheTapsAsPushesOfTheirOwn)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated);
    Inlet inlet(wire);
    RecordingTap timed(true), plain(false), queued(true);
    MessageTap framed;
    inlet.AddTap(timed);
    inlet.AddTap(plain);
    inlet.AddTap(framed);
    inlet.AddQueuedTap(queued);
    ASSERT_TRUE(inlet.TakesRuns());
    const Bytes bytes{0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0xC0, 0x05};
    const InletRun runs[] = {{3, SourceTime{1ms}}, {6, SourceTime{2ms}}, {8, SourceTime{5ms}}};
    ASSERT_TRUE(inlet.PushRuns(bytes, runs));
    const std::vector<Bytes> each = {{0x90, 0x3C, 0x64}, {0x3E, 0x64, 0xF8}, {0xC0, 0x05}};
    for (const RecordingTap* tap : {&timed, &plain, &queued}) {
        ASSERT_EQ(tap->pushes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(tap->pushes[i].bytes, each[i]);
    }
    EXPECT_EQ(timed.pushes[1].at, Clock::Duration(2ms));
    EXPECT_EQ(queued.pushes[2].at, Clock::Duration(5ms));
    EXPECT_EQ(framed.parts, (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x3E, 0x64}, {0xF8}, {0xC0, 0x05}}));
    EXPECT_EQ(framed.times, (std::vector<std::optional<Clock::Duration>>{1ms, 2ms, 5ms}));
    EXPECT_EQ(wire.queued(), bytes.size());

    DoublingStage stage;
    inlet.SetStage(&stage);
    EXPECT_FALSE(inlet.TakesRuns());
    inlet.SetStage(nullptr);
    inlet.KeepSourceTimes();
    EXPECT_FALSE(inlet.TakesRuns());
}

TEST(Inlet, TryPushQueuesAWholePushOrNothing)
{
    struct Case {
        const char* name;
        bool stage;
        std::size_t queuedBefore;
        std::size_t push;
        bool queued;
    };
    // The wire holds 16 bytes.
    const Case cases[] = {
        {"fits exactly", false, 10, 6, true},
        {"one byte too many", false, 10, 7, false},
        {"a stage may double it: room for twice", true, 4, 6, true},
        {"a stage: not room for twice", true, 5, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Waker waker;
        MidiWire wire(waker, MidiWire::Kind::Gated, 16);
        Inlet inlet(wire);
        RecordingTap tap(false);
        DoublingStage stage;
        ASSERT_TRUE(inlet.TryPush(Bytes(c.queuedBefore, 0x90), nullptr));
        if (c.stage)
            inlet.SetStage(&stage);
        inlet.AddTap(tap);
        const uint64_t generation = waker.Generation();
        EXPECT_EQ(inlet.TryPush(Bytes(c.push, 0x40), nullptr), c.queued);
        EXPECT_EQ(tap.seen(), c.queued ? c.push : 0u) << "a refused push reaches no tap";
        EXPECT_EQ(waker.Generation() != generation, c.queued) << "the taker is woken for what is queued";
    }
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated, 16);
    Inlet inlet(wire);
    inlet.Close();
    EXPECT_FALSE(inlet.TryPush(Bytes{0xF8}, nullptr)) << "a closed wire takes nothing";
}

} // namespace
} // namespace orvix
