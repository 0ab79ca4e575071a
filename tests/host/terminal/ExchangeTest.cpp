#include "host/terminal/Exchange.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvix {
namespace {

struct Fixture {
    std::vector<SnapshotExchange::Event> events;
    // The callback writes to events through this, so events must be declared first and the fixture
    // must not move.
    SnapshotExchange exchange{[this](SnapshotExchange::Event e) { events.push_back(e); }};
    unsigned captures = 0;
    void Service()
    {
        exchange.Service([this](ScreenSnapshot& s) {
            ++captures;
            // The capture's number serves as its row count, so Take can be seen to deliver the
            // first capture.
            s.rows = captures;
        });
    }
};

using Event = SnapshotExchange::Event;

TEST(TerminalExchange, CapturesOnlyWhenAskedAndOncePerRequest)
{
    Fixture f;
    f.Service();
    EXPECT_EQ(f.captures, 0u);
    f.exchange.Request();
    f.Service();
    f.Service();
    EXPECT_EQ(f.captures, 1u);
    EXPECT_EQ(f.events, std::vector{Event::Snapshot});
    ScreenSnapshot taken;
    f.exchange.Take(taken);
    EXPECT_EQ(taken.rows, 1u);
}

TEST(TerminalExchange, DozingReportsActivityOnceAfterEnoughServiceCalls)
{
    Fixture f;
    f.exchange.Doze();
    // Starting at 1 leaves the count one call short, so the next Service call is the one that
    // reports.
    for (unsigned i = 1; i < SnapshotExchange::kActivityCalls; ++i)
        f.Service();
    EXPECT_TRUE(f.events.empty()); // an idle machine's few calls wake nobody
    f.Service();
    EXPECT_EQ(f.events, std::vector{Event::Activity});
    EXPECT_FALSE(f.exchange.dozing());
    for (unsigned i = 0; i < 2 * SnapshotExchange::kActivityCalls; ++i)
        f.Service();
    EXPECT_EQ(f.events.size(), 1u);
    // Dozing again starts the count afresh.
    f.exchange.Doze();
    for (unsigned i = 0; i < SnapshotExchange::kActivityCalls; ++i)
        f.Service();
    EXPECT_EQ(f.events.size(), 2u);
}

// Bytes that change nothing on the screen (timing clocks) keep the machine
// making calls; only a change ends the doze, found within kActivityCalls
// calls of it.
TEST(TerminalExchange, DozingReportsActivityOnlyWhenTheScreenChanged)
{
    Fixture f;
    bool changed = false;
    unsigned looks = 0;
    auto service = [&] {
        f.exchange.Service([](ScreenSnapshot&) {}, [&] {
            ++looks;
            return changed;
        });
    };
    f.exchange.Doze();
    for (unsigned i = 0; i < 10 * SnapshotExchange::kActivityCalls; ++i)
        service();
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(looks, 10u); // one look every kActivityCalls calls, not one a call
    EXPECT_TRUE(f.exchange.dozing());
    changed = true;
    for (unsigned i = 0; i < SnapshotExchange::kActivityCalls; ++i)
        service();
    EXPECT_EQ(f.events, std::vector{Event::Activity});
    EXPECT_FALSE(f.exchange.dozing());
}

// As the CPU thread parks, a change is reported however few calls came
// before it; only while dozing, and once.
TEST(TerminalExchange, ParkingReportsAChangeWhileDozing)
{
    struct Case {
        const char* name;
        bool dozing;
        bool changed;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"dozing, changed", true, true, {Event::Activity}},
        {"dozing, unchanged", true, false, {}},
        {"awake, changed", false, true, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.dozing)
            f.exchange.Doze();
        f.Service(); // one call: far fewer than kActivityCalls
        f.exchange.Parking([&] { return c.changed; });
        f.exchange.Parking([&] { return c.changed; });
        EXPECT_EQ(f.events, c.events) << c.name;
        EXPECT_EQ(f.exchange.dozing(), c.dozing && !c.changed) << c.name;
    }
}

// The terminal thread's own copy (the CPU thread parked) answers a request
// made before it: the CPU thread makes no second copy.
TEST(TerminalExchange, ACopyMadeHereAnswersTheRequest)
{
    Fixture f;
    f.exchange.Request();
    f.exchange.CaptureHere([](ScreenSnapshot& s) { s.rows = 42; });
    f.Service();
    EXPECT_EQ(f.captures, 0u);
    ScreenSnapshot taken;
    f.exchange.Take(taken);
    EXPECT_EQ(taken.rows, 42u);
}

TEST(TerminalExchange, SnapshotAskedForWhileDozingIsStillTaken)
{
    Fixture f;
    f.exchange.Doze();
    f.exchange.Request();
    f.Service();
    EXPECT_EQ(f.captures, 1u);
    EXPECT_EQ(f.events, std::vector{Event::Snapshot});
}

} // namespace
} // namespace orvix
