// A source that the taker asks for bytes (WireRefill).

#include <gtest/gtest.h>

#include <vector>

#include "pc/HandClock.h"
#include "pc/Pacer.h"

namespace orvix {
namespace {

using Kind = MidiWire::Kind;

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
