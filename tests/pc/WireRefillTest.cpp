// A source that the taker asks for bytes (WireRefill), and the push that
// never waits (TryPush).

#include <gtest/gtest.h>

#include <vector>

#include "pc/HandClock.h"
#include "pc/Pacer.h"

namespace orvix {
namespace {

using Kind = MidiWire::Kind;

struct CountingTap final : WireTap {
    void Delivered(std::span<const uint8_t> bytes) override { seen += bytes.size(); }
    std::size_t seen = 0;
};

// Doubles every byte, as much as a stage may grow what it is handed.
struct DoublingStage final : WireStage {
    std::span<const uint8_t> Pass(std::span<const uint8_t> bytes) override
    {
        out.clear();
        for (const uint8_t b : bytes)
            out.insert(out.end(), {b, b});
        return out;
    }
    std::vector<uint8_t> out;
};

// Holds messages the way JACK's source does, and hands over what fits.
struct HeldBytes final : WireRefill {
    void Refill(MidiWire& wire) override
    {
        ++calls;
        while (!held.empty() && wire.TryPush(held.front(), nullptr))
            held.erase(held.begin());
    }
    std::vector<std::vector<uint8_t>> held;
    int calls = 0;
};

TEST(WireRefill, TryPushQueuesAWholePushOrNothing)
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
        MidiWire wire(waker, Kind::Gated, 16);
        CountingTap tap;
        DoublingStage stage;
        ASSERT_TRUE(wire.TryPush(std::vector<uint8_t>(c.queuedBefore, 0x90), nullptr));
        if (c.stage)
            wire.SetStage(&stage);
        wire.AddTap(tap);
        const uint64_t generation = waker.Generation();
        EXPECT_EQ(wire.TryPush(std::vector<uint8_t>(c.push, 0x40), nullptr), c.queued);
        EXPECT_EQ(tap.seen, c.queued ? c.push : 0u) << "a refused push reaches no tap";
        EXPECT_EQ(waker.Generation() != generation, c.queued) << "the taker is woken for what is queued";
    }
    Waker waker;
    MidiWire wire(waker, Kind::Gated, 16);
    wire.Close();
    EXPECT_FALSE(wire.TryPush(std::vector<uint8_t>{0xF8}, nullptr)) << "a closed wire takes nothing";
}

// A gated wire lets a byte through only when the program waits with the
// wire holding one: an empty wire asks its source first, so the byte is
// there for the same key test, and nothing the source holds is left behind
// when the CPU thread would block.
TEST(WireRefill, AnEmptyGatedWireAsksItsSourceBeforeItGrantsOrBlocks)
{
    Waker waker;
    HandClock clock;
    Pacer pacer(waker, clock, {Kind::Gated, 0}, 4);
    HeldBytes source;
    pacer.wire().SetRefill(&source);
    pacer.SetListening(true);
    source.held = {{0x90, 0x40, 0x7F}, {0x80, 0x40}};

    std::vector<uint8_t> taken;
    for (int tests = 0; tests < 10000 && taken.size() < 5; ++tests) {
        ASSERT_EQ(pacer.EmptyKeyTest(Pacer::CpuState{}), Pacer::Step::Run) << "bytes wait: the CPU must not block";
        uint8_t b = 0;
        if (pacer.Take(b))
            taken.push_back(b);
    }
    EXPECT_EQ(taken, (std::vector<uint8_t>{0x90, 0x40, 0x7F, 0x80, 0x40}));
    EXPECT_TRUE(source.held.empty());

    // Nothing held, nothing queued: the run of empty key tests ends in a
    // block, and the source was asked at every test of it.
    const int before = source.calls;
    Pacer::Step step = Pacer::Step::Run;
    for (unsigned i = 0; i <= Pacer::kIdleAfterCommand && step == Pacer::Step::Run; ++i)
        step = pacer.EmptyKeyTest(Pacer::CpuState{});
    EXPECT_EQ(step, Pacer::Step::Block);
    EXPECT_GT(source.calls - before, int(Pacer::kIdleAfter) - 1);

    // A source that stops clears its refill: the wire asks no one.
    pacer.wire().SetRefill(nullptr);
    source.held = {{0xF8}};
    for (int i = 0; i < 10; ++i)
        pacer.EmptyKeyTest(Pacer::CpuState{});
    EXPECT_EQ(source.held.size(), 1u);
}

} // namespace
} // namespace orvix
