#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/Mpu401.h"

namespace orvix {
namespace {

constexpr uint16_t kData = 0x330;
constexpr uint16_t kStatus = 0x331;

// A card on its own wire, its IRQ line wired to input 2 of a controller.
struct Bench {
    Waker waker;
    SteadyClock clock;
    Pacer input;
    InterruptController pic{0x08, 0x00};
    Mpu401 card;

    explicit Bench(MpuFault fault = MpuFault::None, MidiWire::Kind kind = MidiWire::Kind::Recorded)
        : input(waker, clock, Pacing{kind, 0}), card(kData, 2, fault, input)
    {
        card.Connect({&pic, 2});
    }

    // The line rose since the last look (the controller latched a request,
    // which a line held up would not do again); the request is taken.
    bool Edge()
    {
        if (!(pic.requests() & 0x04))
            return false;
        pic.Acknowledge(2);
        pic.Out(0x20, 0x20);
        return true;
    }
    bool LineUp() const { return pic.line(2); }

    // Everything the card holds for the computer, read at the data port.
    std::vector<uint8_t> ReadAll()
    {
        std::vector<uint8_t> bytes;
        // The no-data bit is set when nothing waits, so the loop runs while it is clear. The limit
        // of 16 bytes ends it even if a card never runs dry.
        while (!(card.In(kStatus) & mpu::kStatusNoData) && bytes.size() < 16)
            bytes.push_back(card.In(kData));
        return bytes;
    }
    std::vector<uint8_t> Command(uint8_t command)
    {
        // Commands go out without a look at the busy bit, so cards that report themselves busy can
        // be driven too.
        card.Out(kStatus, command);
        return ReadAll();
    }
    void Push(std::vector<uint8_t> bytes) { input.wire().Push(bytes); }
};

using Bytes = std::vector<uint8_t>;

// Empty key tests until the pacer ends the run (the wire has ended).
unsigned RunLength(Pacer& pacer)
{
    unsigned tests = 1;
    while (pacer.EmptyKeyTest({}) == Pacer::Step::Run && tests <= Pacer::kIdleAfterCommand)
        ++tests;
    return tests;
}

TEST(Mpu401, OnlyAWriteToTheCommandPortCountsAsACommandToTheCard)
{
    Bench b;
    b.input.wire().End();
    b.card.Out(kData, 0x90); // MIDI output: not a command
    EXPECT_EQ(RunLength(b.input), Pacer::kIdleAfter);
    b.input.Progress();
    b.Command(mpu::kCmdReset);
    EXPECT_EQ(RunLength(b.input), Pacer::kIdleAfterCommand);
}

TEST(Mpu401, CommandsAreAcknowledgedAndTheVersionFollows)
{
    Bench b;
    EXPECT_EQ(b.card.In(kStatus), 0x80); // ready, nothing waiting
    EXPECT_EQ(b.Command(0xFF), Bytes({0xFE}));
    EXPECT_EQ(b.Command(0xAC), Bytes({0xFE, 0x15}));
    EXPECT_EQ(b.Command(0xD0), Bytes({0xFE})); // any other command outside UART mode
    b.card.Out(kStatus, 0xFF);
    EXPECT_EQ(b.card.In(kStatus), 0x00); // ready, a byte waiting
    // Takes the pending FEh, which would otherwise still be in the card when the later commands
    // are checked.
    b.ReadAll();
    EXPECT_FALSE(b.card.uartMode());
    EXPECT_EQ(b.Command(0x3F), Bytes({0xFE}));
    EXPECT_TRUE(b.card.uartMode());
}

TEST(Mpu401, EachByteMakesItsOwnEdgeAndTheLineFallsWhenEmpty)
{
    Bench b;
    b.card.Out(kStatus, 0xAC);
    EXPECT_TRUE(b.Edge());
    EXPECT_TRUE(b.card.HoldsInput());
    EXPECT_EQ(b.card.In(kData), 0xFE);
    EXPECT_TRUE(b.Edge()); // fell with the read, rose for the next byte
    EXPECT_TRUE(b.LineUp());
    EXPECT_EQ(b.card.In(kData), 0x15);
    EXPECT_FALSE(b.Edge());
    EXPECT_FALSE(b.LineUp());
    EXPECT_FALSE(b.card.HoldsInput());
    // An empty data port gives its last byte again and changes nothing.
    EXPECT_EQ(b.card.In(kData), 0x15);
    EXPECT_FALSE(b.Edge());
    EXPECT_FALSE(b.LineUp());
}

// A line that arrives nowhere (an XT has no input above 7) leaves the
// card working at its ports; wired up later, a line already up is raised.
TEST(Mpu401, ACardWhoseLineArrivesNowhereStillAnswersAndRaisesOnceWired)
{
    Waker waker;
    SteadyClock clock;
    Pacer input(waker, clock, Pacing{MidiWire::Kind::Recorded, 0});
    Mpu401 card(kData, 10, MpuFault::None, input);
    card.Connect({});
    card.Out(kStatus, 0xAC);
    EXPECT_EQ(card.In(kData), 0xFE);
    InterruptController pic{0x08, 0x00};
    card.Connect({&pic, 2});
    EXPECT_TRUE(pic.line(2));
    EXPECT_EQ(pic.requests(), 0x04);
    EXPECT_EQ(card.In(kData), 0x15);
    EXPECT_FALSE(pic.line(2));
    EXPECT_EQ(pic.requests(), 0);
}

TEST(Mpu401, UartModePassesWireBytesOneAtATimeAndOnlyResetLeavesIt)
{
    Bench b;
    b.Push({0x90, 0x3C, 0x40});
    b.card.Poll();
    EXPECT_FALSE(b.card.HoldsInput()); // a recorded wire waits for UART mode
    EXPECT_FALSE(b.input.listening());

    b.Command(0x3F);
    EXPECT_TRUE(b.input.listening());
    b.card.Poll();
    // With 90h still unread this second poll must leave 3Ch on the wire; the reads below show that
    // neither byte is lost or overwritten.
    b.card.Poll(); // holds one byte at a time
    EXPECT_EQ(b.card.In(kData), 0x90);
    EXPECT_FALSE(b.card.HoldsInput());
    b.card.Poll();
    EXPECT_EQ(b.card.In(kData), 0x3C);

    EXPECT_EQ(b.Command(0xAC), Bytes{}); // ignored in UART mode
    EXPECT_EQ(b.Command(0x3F), Bytes{});
    EXPECT_TRUE(b.card.uartMode());
    // The same command is answered with FEh five lines on, once the card is out of UART mode.
    EXPECT_EQ(b.Command(0xFF), Bytes{}); // leaves UART mode unanswered
    EXPECT_FALSE(b.card.uartMode());
    EXPECT_FALSE(b.input.listening());
    b.card.Poll();
    EXPECT_FALSE(b.card.HoldsInput()); // 40h stays on the wire
    EXPECT_EQ(b.Command(0xFF), Bytes({0xFE}));
}

TEST(Mpu401, LiveBytesOutsideUartModeAreDroppedAndCounted)
{
    Bench b(MpuFault::None, MidiWire::Kind::Live);
    b.Push({0xF8, 0xF8, 0xFE});
    b.card.Poll();
    EXPECT_FALSE(b.card.HoldsInput());
    // Nothing was listening, so all three bytes are lost and none is kept for later, unlike on a
    // recorded wire.
    EXPECT_EQ(b.input.wire().dropped(), 3u);
    EXPECT_FALSE(b.input.wire().HasBytes());
}

TEST(Mpu401, ResetEmptiesTheCardSoItsAnswerIsANewEdge)
{
    Bench b;
    b.card.Out(kStatus, 0xAC); // FE 15 waiting, line up
    EXPECT_TRUE(b.Edge());
    b.card.Out(kStatus, 0xFF);
    EXPECT_TRUE(b.Edge()); // fell with the reset, rose for its answer
    EXPECT_EQ(b.ReadAll(), Bytes({0xFE}));
    EXPECT_FALSE(b.LineUp());
}

struct FaultCase {
    MpuFault fault;
    // The answers to two resets and a version request, sent in that order to a new card. The order
    // counts, since a fault may touch only the first reset or appear only after the version
    // request.
    Bytes firstReset, secondReset, version;
    bool busyAfterVersion;
};

TEST(Mpu401, EachFaultMisbehavesInItsOneWay)
{
    const std::array<FaultCase, 9> cases{{
        {MpuFault::None, {0xFE}, {0xFE}, {0xFE, 0x15}, false},
        {MpuFault::IgnoreFirstReset, {}, {0xFE}, {0xFE, 0x15}, false},
        {MpuFault::NoResetAck, {}, {}, {0xFE, 0x15}, false},
        {MpuFault::WrongAck, {0x90}, {0x90}, {0xFE, 0x15}, false},
        {MpuFault::LateAck, {0xF8, 0xF8, 0xFE}, {0xF8, 0xF8, 0xFE}, {0xFE, 0x15}, false},
        {MpuFault::BadVersion, {0xFE}, {0xFE}, {0xFE, 0x00}, false},
        {MpuFault::NoVersion, {0xFE}, {0xFE}, {}, false},
        {MpuFault::NotReadyForUart, {0xFE}, {0xFE}, {0xFE, 0x15}, true},
        {MpuFault::NeverReady, {0xFE}, {0xFE}, {0xFE, 0x15}, true},
    }};
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(int(c.fault));
        Bench b(c.fault);
        // This fault is a card that starts in UART mode: its first reset merely leaves that mode,
        // unanswered, and the second gets FEh.
        EXPECT_EQ(b.card.uartMode(), c.fault == MpuFault::IgnoreFirstReset);
        EXPECT_EQ(b.Command(0xFF), c.firstReset);
        EXPECT_EQ(b.Command(0xFF), c.secondReset);
        EXPECT_EQ(b.Command(0xAC), c.version);
        EXPECT_EQ((b.card.In(kStatus) & mpu::kStatusBusy) != 0, c.busyAfterVersion);
    }
    Bench never(MpuFault::NeverReady);
    // C0h is 80h for nothing waiting plus 40h for busy, here before any command has been sent.
    EXPECT_EQ(never.card.In(kStatus), 0xC0);
    Bench notReady(MpuFault::NotReadyForUart);
    // The version request is what makes this card busy, so it has to come before the reset that
    // clears the state.
    notReady.Command(0xAC);
    notReady.Command(0xFF); // a reset makes it ready again
    EXPECT_EQ(notReady.card.In(kStatus) & mpu::kStatusBusy, 0);
}

TEST(Mpu401, FaultNamesAsTheCommandLineGivesThem)
{
    const std::array<std::pair<const char*, MpuFault>, 9> names{{
        {"none", MpuFault::None},
        {"never-ready", MpuFault::NeverReady},
        {"ignore-first-reset", MpuFault::IgnoreFirstReset},
        {"no-reset-ack", MpuFault::NoResetAck},
        {"wrong-ack", MpuFault::WrongAck},
        {"late-ack", MpuFault::LateAck},
        {"bad-version", MpuFault::BadVersion},
        {"no-version", MpuFault::NoVersion},
        {"not-ready-for-uart", MpuFault::NotReadyForUart},
    }};
    for (const auto& [name, fault] : names) {
        // The starting value must differ from the expected one, or a parser that returned true
        // without storing anything would pass.
        MpuFault parsed = MpuFault::WrongAck;
        if (fault == MpuFault::WrongAck)
            parsed = MpuFault::None;
        EXPECT_TRUE(ParseMpuFault(name, parsed)) << name;
        EXPECT_EQ(parsed, fault) << name;
    }
    MpuFault unchanged = MpuFault::LateAck;
    // Names match exactly: other capitals, an underscore for the hyphen, a trailing blank and the
    // empty string are refused, and a refusal leaves the caller's value alone.
    for (const char* bad : {"", "Never-Ready", "never_ready", "late-ack "})
        EXPECT_FALSE(ParseMpuFault(bad, unchanged)) << bad;
    EXPECT_EQ(unchanged, MpuFault::LateAck);
}

} // namespace
} // namespace orvix
