// A merge of sources on their own threads into one wire: the pacing it
// chooses, the end of its input once every finite source has ended, each
// input's state for the line, the notices passed on and the drops counted.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/info/SourceStatus.h"
#include "host/framing/MidiFramer.h"
#include "host/sources/MergedSource.h"
#include "host/sources/ThreadedSource.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using Kind = MidiWire::Kind;

// Pushes its bytes, then ends, or (`endless`) waits to be stopped as a
// device does. With `waitListening`, only once its wire listens; with
// `go`, only once it is 1, setting it to 2 once pushed.
class TestSource final : public ThreadedSource {
public:
    TestSource(Pacing pacing, Bytes bytes, bool endless = false, bool waitListening = true,
               std::atomic<int>* go = nullptr)
        : ThreadedSource(nullptr),
          pacing_(pacing),
          bytes_(std::move(bytes)),
          endless_(endless),
          waitListening_(waitListening),
          go_(go)
    {
    }
    ~TestSource() override { Stop(); }
    Pacing pacing() const override { return pacing_; }

private:
    void Body(Inlet& inlet) override
    {
        if (waitListening_ && !inlet.WaitListening())
            return;
        while (go_ && *go_ == 0)
            if (!SleepUntil(clock().Now() + 1ms))
                return;
        if (!inlet.Push(bytes_))
            return;
        if (go_)
            *go_ = 2;
        while (endless_ && SleepUntil(clock().Now() + 10ms)) {
        }
    }

    Pacing pacing_;
    Bytes bytes_;
    bool endless_, waitListening_;
    std::atomic<int>* go_;
};

const Pacing kLive{Kind::Live, 0};
const Pacing kGated{Kind::Gated, 0};
Pacing Recorded(unsigned rate)
{
    return {Kind::Recorded, rate, true};
}

MergedSource::Input In(std::string name, Pacing pacing, Bytes bytes = {}, bool endless = false)
{
    return {std::move(name), std::make_unique<TestSource>(pacing, std::move(bytes), endless)};
}

// Takes the wire's bytes until it has ended and is empty, or 10 s pass.
Bytes Drain(MidiWire& wire, bool& ended)
{
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool end = wire.ended();
        uint8_t byte = 0;
        while (wire.Take(byte))
            got.push_back(byte);
        if (end) {
            ended = true;
            return got;
        }
        std::this_thread::sleep_for(1ms);
    }
    ended = false;
    return got;
}

TEST(MergedSource, PacingOfTheWireAndOfEachLane)
{
    struct Case {
        const char* what;
        std::vector<Pacing> inputs;
        Kind wire;
        std::vector<unsigned> laneRates;
    };
    const Case cases[] = {
        {"live only: a live wire", {kLive, kLive}, Kind::Live, {0, 0}},
        {"files at max: gated, as fast as the gate", {kGated, kGated}, Kind::Gated, {0, 0}},
        {"files at a rate keep it", {Recorded(3125), Recorded(100)}, Kind::Gated, {3125, 100}},
        {"own time (demo, smf:) beside a gated one", {Recorded(0), kGated}, Kind::Gated, {0, 0}},
        {"a device beside a file at max: wire speed", {kLive, kGated}, Kind::Gated, {0, kWireBytesPerSecond}},
        {"a device beside a file at a rate", {Recorded(500), kLive}, Kind::Gated, {500, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MergedSource::Input> inputs;
        for (const Pacing& pacing : c.inputs)
            inputs.push_back(In("x", pacing));
        MergedSource merged(std::move(inputs), nullptr);
        EXPECT_EQ(merged.pacing().kind, c.wire);
        for (std::size_t i = 0; i < c.laneRates.size(); ++i)
            EXPECT_EQ(merged.laneRate(i), c.laneRates[i]) << i;
    }
}

TEST(MergedSource, EndsWhenEveryFiniteSourceHasEndedWithEveryMessageWhole)
{
    // Running status on two channels, a sysex, clocks: each message of
    // each input arrives whole, in its order.
    Bytes a{0x90};
    for (uint8_t n = 0; n < 100; ++n)
        a.insert(a.end(), {uint8_t(0x20 + n % 64), 0x40});
    a.insert(a.end(), {0xF0, 0x01, 0x02, 0xF8, 0x03, 0xF7});
    Bytes b{0xB1};
    for (uint8_t n = 0; n < 100; ++n)
        b.insert(b.end(), {0x07, n, 0xF8});
    std::vector<MergedSource::Input> inputs;
    inputs.push_back(In("hex:a", kGated, a));
    inputs.push_back(In("hex:b", Recorded(0), b));
    MergedSource merged(std::move(inputs), nullptr);
    InputsStatus status(merged.inputs());
    EXPECT_EQ(status.Now(), "hex:a connected, hex:b connected");

    Waker waker;
    MidiWire wire(waker, merged.pacing().kind);
    Inlet inlet(wire);
    merged.Start(inlet);
    bool ended = false;
    const Bytes got = Drain(wire, ended);
    ASSERT_TRUE(ended) << "the merged input did not end";
    EXPECT_EQ(status.Now(), "hex:a ended, hex:b ended");

    // Frame the merged stream: channel 1's notes and channel 2's
    // controllers in their order, the sysex whole.
    MidiFramer framer;
    std::vector<uint8_t> notes, values;
    Bytes sysex;
    int clocks = 0;
    uint8_t data[2] = {};
    for (uint8_t byte : got) {
        const MidiFramed f = framer.Feed(byte);
        if (f.role == MidiRole::RealTime) {
            ++clocks;
            continue;
        }
        if (f.kind == MidiKind::SystemExclusive) {
            sysex.push_back(byte);
            continue;
        }
        if (f.role == MidiRole::Data) {
            data[f.index] = byte;
            if (f.completes)
                (f.status == 0x90 ? notes : values).push_back(f.status == 0x90 ? data[0] : data[1]);
        }
    }
    ASSERT_EQ(notes.size(), 100u);
    ASSERT_EQ(values.size(), 100u);
    for (uint8_t n = 0; n < 100; ++n) {
        EXPECT_EQ(notes[n], 0x20 + n % 64);
        EXPECT_EQ(values[n], n);
    }
    EXPECT_EQ(sysex, (Bytes{0xF0, 0x01, 0x02, 0x03, 0xF7}));
    EXPECT_EQ(clocks, 101);
    merged.Stop();
}

TEST(MergedSource, ALiveSourceKeepsTheInputGoingAfterTheOthersEnd)
{
    std::vector<MergedSource::Input> inputs;
    inputs.push_back(In("raw:/dev/x", kLive, {0x90, 0x3C, 0x64}, true));
    inputs.push_back(In("hex:80", kGated, {0x80, 0x3C, 0x00}));
    MergedSource merged(std::move(inputs), nullptr);
    InputsStatus status(merged.inputs());
    Waker waker;
    MidiWire wire(waker, merged.pacing().kind);
    Inlet inlet(wire);
    merged.Start(inlet);
    Bytes got;
    for (int i = 0; i < 1000 && (got.size() < 6 || status.Now() != "raw:/dev/x connected, hex:80 ended"); ++i) {
        uint8_t byte = 0;
        while (wire.Take(byte))
            got.push_back(byte);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(got.size(), 6u);
    EXPECT_EQ(status.Now(), "raw:/dev/x connected, hex:80 ended");
    EXPECT_FALSE(wire.ended());
    const auto start = std::chrono::steady_clock::now();
    merged.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(MergedSource, NoticesArePassedOnAndLaneLossesCounted)
{
    // A live source that floods a lane of 16 bytes before the merge takes
    // any (a live merge waits for the card to listen): what does not fit
    // is lost, and counted.
    auto flood = std::make_unique<TestSource>(kLive, Bytes(100, 0xF8), true, false);
    flood->notices().Post(SourceState::Connected, "before the start");
    std::vector<MergedSource::Input> inputs;
    inputs.push_back({"raw:/dev/a", std::move(flood)});
    inputs.push_back(In("raw:/dev/b", kLive, {}, true));
    SourceNotices& later = inputs[1].source->notices();
    MergedSource merged(std::move(inputs), nullptr, 16);
    later.Post(SourceState::Gone, "b went away");
    EXPECT_EQ(merged.notices().All(), (std::vector<std::string>{"before the start", "b went away"}));

    Waker waker;
    MidiWire wire(waker, merged.pacing().kind);
    Inlet inlet(wire);
    merged.Start(inlet);
    for (int i = 0; i < 1000 && merged.dropped() < 84; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(merged.dropped(), 84u);
    InputsStatus status(merged.inputs());
    EXPECT_EQ(status.Now(), "raw:/dev/a connected, raw:/dev/b gone");
    merged.Stop();
}

// A message still on its way when the merge stops (here one waiting
// behind another input's system exclusive) is left unread, not lost.
TEST(MergedSource, WhatIsStillOnItsWayAtTheStopIsLeftUnread)
{
    std::vector<MergedSource::Input> inputs;
    std::atomic<int> go{0}; // the note comes once the sysex is out
    inputs.push_back(In("raw:/dev/a", kLive, {0xF0, 0x01, 0x02}, true));
    inputs.push_back({"raw:/dev/b", std::make_unique<TestSource>(kLive, Bytes{0x90, 0x40, 0x7F}, true, true, &go)});
    MergedSource merged(std::move(inputs), nullptr);
    Waker waker;
    MidiWire wire(waker, merged.pacing().kind);
    Inlet inlet(wire);
    wire.SetListening(true);
    merged.Start(inlet);
    Bytes got;
    for (int i = 0; i < 1000 && got.size() < 3; ++i) {
        uint8_t byte = 0;
        while (wire.Take(byte))
            got.push_back(byte);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(got, (Bytes{0xF0, 0x01, 0x02}));
    go = 1;
    // The note is in its lane or the merge, and waits there behind the
    // sysex, which owns the merged stream for the stall timeout.
    for (int i = 0; i < 10000 && go != 2; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(go, 2);
    merged.Stop();
    EXPECT_EQ(merged.leftUnread(), 3u);
    EXPECT_EQ(merged.dropped(), 0u);
}

// The run's inlet is told which input each part of the merged stream came
// from, so that its taps (the trace) can say it.
TEST(MergedSource, TheInletIsToldWhichInputEachMessageCameFrom)
{
    struct ByInput final : InletTap {
        unsigned input = 0;
        std::vector<std::pair<unsigned, uint8_t>> bytes;
        void InputIs(unsigned from) override { input = from; }
        void Delivered(std::span<const uint8_t> b) override
        {
            for (uint8_t byte : b)
                bytes.push_back({input, byte});
        }
    };
    std::vector<MergedSource::Input> inputs;
    inputs.push_back(In("hex:a", kGated, {0x90, 0x40, 0x7F, 0x41, 0x7F, 0xF8}));
    inputs.push_back(In("hex:b", kGated, {0xF0, 0x01, 0xF7, 0xC3, 0x05}));
    MergedSource merged(std::move(inputs), nullptr);
    Waker waker;
    MidiWire wire(waker, merged.pacing().kind);
    Inlet inlet(wire);
    ByInput tap;
    inlet.AddTap(tap);
    merged.Start(inlet);
    bool ended = false;
    const Bytes got = Drain(wire, ended);
    ASSERT_TRUE(ended);
    ASSERT_EQ(tap.bytes.size(), got.size());
    // Frame the merged stream and check that every byte of a message was
    // said to come from the input that sent that message.
    MidiFramer framer;
    unsigned from = 0;
    for (const auto& [input, byte] : tap.bytes) {
        const MidiFramed framed = framer.Feed(byte);
        if (framed.role == MidiRole::RealTime || framed.starts)
            from = byte == 0xF8 || byte == 0x90 ? 1u : byte == 0xF0 || byte == 0xC3 ? 2u : from;
        EXPECT_EQ(input, from) << std::hex << unsigned(byte);
    }
}

} // namespace
} // namespace orvix
