// The pacing and idle rule, driven step by step on a clock moved by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pc/HandClock.h"
#include "pc/Pacer.h"

namespace orvix {
namespace {

using Kind = MidiWire::Kind;
using namespace std::chrono_literals;

struct Bench {
    explicit Bench(Pacing pacing, std::size_t capacity = 16) : pacer(waker, clock, pacing, capacity) {}

    void Push(std::vector<uint8_t> bytes) { pacer.wire().Push(bytes); }
    // Empty key tests until the pacer says something other than Run (at
    // most `limit` of them).
    Pacer::Step Poll(Pacer::CpuState cpu = {}, unsigned limit = Pacer::kIdleAfterCommand + 1)
    {
        for (unsigned i = 0; i < limit; ++i)
            if (const Pacer::Step step = pacer.EmptyKeyTest(cpu); step != Pacer::Step::Run)
                return step;
        return Pacer::Step::Run;
    }
    std::vector<uint8_t> TakeAll()
    {
        std::vector<uint8_t> out;
        uint8_t b = 0;
        while (pacer.Take(b))
            out.push_back(b);
        return out;
    }

    Waker waker;
    HandClock clock; // time passes only when a wait runs out
    Pacer pacer;
};

TEST(Pacer, WhatACardMayTakeAtOnceByKindAndListening)
{
    struct Case {
        const char* name;
        Pacing pacing;
        bool listening;
        std::size_t taken;
        uint64_t dropped;
    };
    const Case cases[] = {
        {"live, listening: everything at once", {Kind::Live, 0}, true, 3, 0},
        {"live, deaf: dropped and counted", {Kind::Live, 0}, false, 0, 3},
        {"recorded, as delivered", {Kind::Recorded, 0}, true, 3, 0},
        {"recorded, deaf: the bytes wait", {Kind::Recorded, 0}, false, 0, 0},
        {"recorded at a rate: only the first is due", {Kind::Recorded, 1000}, true, 1, 0},
        {"gated: nothing without a grant", {Kind::Gated, 0}, true, 0, 0},
    };
    for (const Case& c : cases) {
        Bench b(c.pacing);
        b.pacer.SetListening(c.listening);
        b.Push({0x90, 0x3C, 0x64});
        EXPECT_EQ(b.TakeAll().size(), c.taken) << c.name;
        EXPECT_EQ(b.pacer.dropped(), c.dropped) << c.name;
    }
}

TEST(Pacer, LiveWireDropsWhatItCannotHoldAndWhatCameWhileTheCardWasDeaf)
{
    Bench b({Kind::Live, 0}, 4);
    b.Push({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(b.pacer.dropped(), 2u);
    b.pacer.SetListening(true);
    EXPECT_EQ(b.pacer.dropped(), 6u); // queued before the card listened
    b.Push({7, 8});
    EXPECT_EQ(b.TakeAll(), std::vector<uint8_t>({7, 8}));
    EXPECT_EQ(b.pacer.received(), 2u);
}

TEST(Pacer, RecordedSourceWaitsForRoomAndLosesNothing)
{
    Bench b({Kind::Recorded, 0}, 4);
    b.pacer.SetListening(true);
    std::vector<uint8_t> sent(40);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i);
    std::atomic<bool> done{false};
    std::thread source([&] {
        b.pacer.wire().Push(sent);
        done = true;
    });
    while (b.pacer.wire().queued() < 4)
        std::this_thread::yield();
    EXPECT_FALSE(done); // 40 bytes cannot fit in 4 without a taker
    std::vector<uint8_t> got;
    while (got.size() < sent.size()) {
        uint8_t byte = 0;
        if (b.pacer.Take(byte))
            got.push_back(byte);
        else
            std::this_thread::yield();
        EXPECT_LE(b.pacer.wire().queued(), 4u);
    }
    source.join();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(b.pacer.dropped(), 0u);
}

TEST(Pacer, CloseUnblocksAWaitingSourceForGood)
{
    Bench b({Kind::Recorded, 0}, 4);
    std::atomic<int> result{-1};
    std::thread source([&] { result = b.pacer.wire().Push(std::vector<uint8_t>(10, 0xF8)) ? 1 : 0; });
    while (b.pacer.wire().queued() < 4)
        std::this_thread::yield();
    b.pacer.Close();
    source.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(b.pacer.wire().Push(std::vector<uint8_t>{0xF8}));
    EXPECT_FALSE(b.pacer.wire().WaitListening());
}

TEST(Pacer, GatedWireLetsOneByteThroughPerGrant)
{
    Bench b({Kind::Gated, 0});
    b.pacer.SetListening(true);
    b.Push({1, 2, 3});
    uint8_t byte = 0;
    // No grant while the program has unread bytes or the card holds one.
    b.pacer.EmptyKeyTest({.inputEmpty = false});
    b.pacer.EmptyKeyTest({.inputEmpty = true, .cardHolds = true, .cardHeard = true});
    EXPECT_FALSE(b.pacer.Take(byte));
    for (uint8_t expected : {1, 2, 3}) {
        EXPECT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Run);
        EXPECT_TRUE(b.pacer.Take(byte));
        EXPECT_EQ(byte, expected);
        EXPECT_FALSE(b.pacer.Take(byte)); // one byte per grant
    }
}

// A grant given while the card listened moves nothing while it is deaf,
// and its byte once it listens again; the window's test says the same.
TEST(Pacer, AGrantWaitsOutACardThatStopsListening)
{
    Bench b({Kind::Gated, 0});
    b.pacer.SetListening(true);
    b.Push({1, 2});
    ASSERT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Run);
    EXPECT_TRUE(b.pacer.mayMove());
    b.pacer.SetListening(false);
    EXPECT_FALSE(b.pacer.mayMove());
    uint8_t byte = 0;
    EXPECT_FALSE(b.pacer.Take(byte));
    b.pacer.SetListening(true);
    EXPECT_TRUE(b.pacer.mayMove());
    EXPECT_TRUE(b.pacer.Take(byte));
    EXPECT_EQ(byte, 1);
    EXPECT_FALSE(b.pacer.mayMove());
    EXPECT_FALSE(b.pacer.Take(byte));
}

TEST(Pacer, RatePacedSourceRunsOnTheClockFromTheFirstListen)
{
    Bench b({Kind::Recorded, 1000}); // a byte a millisecond
    b.Push({1, 2, 3});
    b.clock.now += 5s; // the card listens late: pacing starts then
    b.pacer.SetListening(true);
    const Clock::TimePoint start = b.clock.now;
    uint8_t byte = 0;
    EXPECT_TRUE(b.pacer.Take(byte));
    EXPECT_FALSE(b.pacer.Take(byte));
    // The program waits: the CPU blocks until the next byte is due.
    EXPECT_EQ(b.Poll(), Pacer::Step::Block);
    EXPECT_FALSE(b.pacer.Wait());
    EXPECT_EQ(b.clock.now, start + 1ms);
    EXPECT_TRUE(b.pacer.Take(byte));
    EXPECT_EQ(byte, 2);
    // Late bytes are due at once.
    b.clock.now += 10ms;
    EXPECT_TRUE(b.pacer.Take(byte));
    EXPECT_EQ(byte, 3);
}

TEST(Pacer, ARecordedSourceCanWaitForTheProgramsFirstWaitForInput)
{
    Bench b({Kind::Recorded, 1000, true});
    b.Push({1, 2});
    b.pacer.SetListening(true);
    uint8_t byte = 0;
    b.clock.now += 5ms;
    EXPECT_FALSE(b.pacer.Take(byte)) << "the program is still starting";
    // Busy at start-up: a key test with unread input does not count.
    EXPECT_EQ(b.pacer.EmptyKeyTest({.inputEmpty = false}), Pacer::Step::Run);
    EXPECT_FALSE(b.pacer.Take(byte));
    EXPECT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Run);
    EXPECT_TRUE(b.pacer.Take(byte));
    EXPECT_EQ(byte, 1);
    EXPECT_FALSE(b.pacer.Take(byte)) << "the rate counts from the first wait";
    b.clock.now += 1ms;
    EXPECT_TRUE(b.pacer.Take(byte));
}

TEST(Pacer, AfterAStallARatePacedSourceCatchesUpOnlyABurst)
{
    Bench b({Kind::Recorded, 1000}, 1024);
    b.Push(std::vector<uint8_t>(300, 0x55));
    b.pacer.SetListening(true);
    uint8_t byte = 0;
    ASSERT_TRUE(b.pacer.Take(byte));
    b.clock.now += 1s; // the CPU thread was held up: 1,000 bytes fell due
    unsigned atOnce = 0;
    while (b.pacer.Take(byte))
        ++atOnce;
    EXPECT_EQ(atOnce, ByteSchedule::kCatchUpBytes + 1);
    // Then the rate again.
    b.clock.now += 1ms;
    EXPECT_TRUE(b.pacer.Take(byte));
    EXPECT_FALSE(b.pacer.Take(byte));
}

TEST(Pacer, IdleOnlyWhenNothingCanArriveWithoutAKey)
{
    struct Case {
        const char* name;
        bool listening;
        bool ended;
        std::vector<uint8_t> queued;
        Pacer::CpuState cpu;
        Pacer::Step step;
    };
    const Case cases[] = {
        {"the source may send more", true, false, {}, {}, Pacer::Step::Block},
        {"ended and empty", true, true, {}, {}, Pacer::Step::Idle},
        {"a byte the card will take", true, true, {0xF8}, {}, Pacer::Step::Run},
        {"a byte held by a card that does not listen", false, false, {0xF8}, {}, Pacer::Step::Idle},
        {"the program has unread bytes", true, true, {}, {.inputEmpty = false}, Pacer::Step::Run},
        {"the card's interrupt will be taken", true, true, {}, {true, true, true}, Pacer::Step::Run},
        {"the card's interrupt reaches no handler", true, false, {0xF8}, {true, true, false}, Pacer::Step::Idle},
        // A source that has not offered its bytes yet is waited for (without
        // spinning), so that they are counted as undeliverable.
        {"a deaf card, the source not yet started", false, false, {}, {}, Pacer::Step::Block},
        {"an unheard interrupt, the source not yet started", true, false, {}, {true, true, false}, Pacer::Step::Block},
        {"a deaf card, the source ended", false, true, {}, {}, Pacer::Step::Idle},
    };
    for (const Case& c : cases) {
        Bench b({Kind::Recorded, 0});
        b.pacer.SetListening(c.listening);
        b.Push(c.queued);
        if (c.ended)
            b.pacer.wire().End();
        EXPECT_EQ(b.Poll(c.cpu, Pacer::kIdleAfter + 10), c.step) << c.name;
    }
}

TEST(Pacer, IdleIsReportedOnceAndOnlyAfterTheRightRunOfKeyTests)
{
    Bench b({Kind::Recorded, 0});
    b.pacer.wire().End();
    for (unsigned i = 1; i < Pacer::kIdleAfter; ++i)
        ASSERT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Run);
    EXPECT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Idle);
    EXPECT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Block);
    b.pacer.Progress(); // a key: idle again after another run
    EXPECT_EQ(b.Poll(), Pacer::Step::Idle);
    // After a command to the card the run is longer: reply waits count passes.
    b.pacer.Progress();
    b.pacer.CardCommand();
    EXPECT_EQ(b.Poll({}, Pacer::kIdleAfterCommand - 1), Pacer::Step::Run);
    EXPECT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Idle);
}

TEST(Pacer, ASourceThatSendsItsLastByteAndEndsIsNeverIdleBeforeTheByteMoves)
{
    // The source's last push and its end race the CPU thread's idle test:
    // however they interleave, the machine goes idle only once the byte has
    // been taken. One source thread serves every trial, and stops whatever
    // the outcome.
    std::atomic<Bench*> current{nullptr};
    std::atomic<bool> sent{false};
    std::atomic<bool> done{false};
    std::thread source([&] {
        while (!done.load(std::memory_order_acquire)) {
            if (Bench* b = current.exchange(nullptr, std::memory_order_acq_rel)) {
                b->Push({0x90});
                b->pacer.wire().End();
                sent.store(true, std::memory_order_release);
            }
        }
    });
    int firstEarly = -1;
    for (int trial = 0; trial < 40000 && firstEarly < 0; ++trial) {
        Bench b({Kind::Recorded, 0});
        b.pacer.SetListening(true);
        const Pacer::Step pastTheRun = b.Poll(); // every key test from here on looks at the wire
        EXPECT_EQ(pastTheRun, Pacer::Step::Block);
        if (pastTheRun != Pacer::Step::Block)
            break;
        current.store(&b, std::memory_order_release);
        std::size_t taken = 0;
        uint8_t byte = 0;
        for (;;) {
            if (b.pacer.Take(byte)) {
                ++taken;
                b.pacer.Progress();
            }
            if (b.pacer.EmptyKeyTest({}) == Pacer::Step::Idle)
                break;
        }
        while (!sent.exchange(false, std::memory_order_acquire)) {
        }
        if (taken != 1)
            firstEarly = trial;
    }
    done.store(true, std::memory_order_release);
    source.join();
    EXPECT_EQ(firstEarly, -1) << "idle with the byte still on the wire";
}

TEST(Pacer, KeyTestsWithBytesUnreadDoNotCountTowardsIdle)
{
    // The program works through a backlog long after the last interrupt,
    // testing for keys as it goes; the idle run starts only once it has
    // read the last byte, so that it may show it first.
    Bench b({Kind::Recorded, 0});
    b.pacer.SetListening(true);
    b.pacer.wire().End();
    EXPECT_EQ(b.Poll({.inputEmpty = false}, 3 * Pacer::kIdleAfter), Pacer::Step::Run);
    for (unsigned i = 1; i < Pacer::kIdleAfter; ++i)
        ASSERT_EQ(b.pacer.EmptyKeyTest({}), Pacer::Step::Run) << i;
    EXPECT_EQ(b.Poll(), Pacer::Step::Idle);
}

TEST(Pacer, AByteArrivingBetweenTheCheckAndTheWaitEndsTheWaitAtOnce)
{
    Bench b({Kind::Live, 0});
    b.pacer.SetListening(true);
    ASSERT_EQ(b.Poll(), Pacer::Step::Block);
    const Clock::TimePoint before = b.clock.now;
    b.Push({0xF8}); // after the check, before the wait
    EXPECT_TRUE(b.pacer.Wait());
    EXPECT_EQ(b.clock.now, before);
    // With nothing new, the wait runs to its bound.
    ASSERT_EQ(b.Poll(), Pacer::Step::Run); // the byte may move now
    uint8_t byte = 0;
    ASSERT_TRUE(b.pacer.Take(byte));
    ASSERT_EQ(b.Poll(), Pacer::Step::Block);
    EXPECT_FALSE(b.pacer.Wait());
    EXPECT_EQ(b.clock.now, before + Pacer::kLongestWait);
}

TEST(Pacer, BytesThatCouldNeverMoveAreCountedAtTheEnd)
{
    Bench deaf({Kind::Recorded, 0});
    deaf.Push({0xF8, 0xFE});
    deaf.pacer.wire().End();
    ASSERT_EQ(deaf.Poll(), Pacer::Step::Idle);
    deaf.pacer.Progress(); // the key that ends the program
    deaf.pacer.Close();
    EXPECT_EQ(deaf.pacer.dropped(), 2u);

    // A replay cut short by the user is not a loss.
    Bench cut({Kind::Recorded, 0});
    cut.pacer.SetListening(true);
    cut.Push({0xF8, 0xFE});
    cut.pacer.SetListening(false);
    cut.pacer.Close();
    EXPECT_EQ(cut.pacer.dropped(), 0u);
}

} // namespace
} // namespace orvix
