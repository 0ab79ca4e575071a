/*
 * Checks a serial receiver card through its control and data ports. Bytes pushed on the input wire
 * reach the card when it is polled, one at a time, and the interrupt line's changes are recorded
 * for comparison. Nothing is received until the control port has been given a setting other than
 * reset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/VrkCard.h"

namespace orvix {
namespace {

// Writing here sets the control register, while reading gives the status.
constexpr uint16_t kControl = 0x3E8;
constexpr uint16_t kData = 0x3E9;

// Member order matters: the input is built on the waker and clock, the card on the input, and the
// callback writes to edges. It also captures this, so a bench must stay where it was built.
struct Bench {
    Waker waker;
    SteadyClock clock;
    Pacer input;
    std::vector<bool> edges;
    VrkCard card;

    explicit Bench(MidiWire::Kind kind = MidiWire::Kind::Recorded)
        : input(waker, clock, Pacing{kind, 0}), card(input, [this](bool up) { edges.push_back(up); })
    {
    }
    void Push(std::vector<uint8_t> bytes) { input.wire().Push(bytes); }
};

TEST(VrkCard, ComesUpInResetAndThe95hSettingStartsTheReceiver)
{
    Bench b;
    EXPECT_EQ(b.card.In(kControl), 0x00);
    EXPECT_FALSE(b.input.listening());
    b.card.Out(kControl, 0x03);
    EXPECT_EQ(b.card.In(kControl), 0x00);
    b.card.Out(kControl, 0x95);
    EXPECT_EQ(b.card.control(), 0x95);
    EXPECT_EQ(b.card.In(kControl), 0x02); // transmit register empty, nothing else
    EXPECT_TRUE(b.input.listening());
    EXPECT_TRUE(b.edges.empty());
}

TEST(VrkCard, EachByteIsReceivedOnceWithItsOwnInterrupt)
{
    Bench b;
    b.card.Out(kControl, 0x95);
    b.Push({0x90, 0xFE});
    b.card.Poll();
    b.card.Poll(); // one byte at a time
    // 83h is interrupt pending (80h), transmit register empty (02h) and byte received (01h).
    EXPECT_EQ(b.card.In(kControl), 0x83);
    EXPECT_TRUE(b.card.HoldsInput());
    EXPECT_EQ(b.card.In(kData), 0x90);
    EXPECT_EQ(b.card.In(kControl), 0x02);
    EXPECT_EQ(b.card.In(kData), 0x90); // the register keeps its value, but is empty
    EXPECT_EQ(b.card.In(kControl), 0x02);
    b.card.Poll();
    EXPECT_EQ(b.card.In(kData), 0xFE);
    // Arrival raises the line and the first read lowers it; reading the empty register again adds
    // no edge.
    EXPECT_EQ(b.edges, std::vector<bool>({true, false, true, false}));
}

TEST(VrkCard, WithoutReceiveInterruptsTheLineStaysDown)
{
    Bench b;
    // 15h is 95h without bit 7, the receive interrupt enable.
    b.card.Out(kControl, 0x15);
    b.Push({0x42});
    b.card.Poll();
    EXPECT_EQ(b.card.In(kControl), 0x03);
    EXPECT_TRUE(b.edges.empty());
    b.card.Out(kControl, 0x95); // enabling them raises it for the waiting byte
    EXPECT_EQ(b.edges, std::vector<bool>({true}));
}

TEST(VrkCard, MasterResetDropsTheWaitingByteAndStopsTheReceiver)
{
    Bench b(MidiWire::Kind::Live);
    b.card.Out(kControl, 0x95);
    b.Push({0x42});
    b.card.Poll();
    b.card.Out(kControl, 0x03);
    EXPECT_EQ(b.card.In(kControl), 0x00);
    EXPECT_FALSE(b.card.HoldsInput());
    // The byte was never read, so the falling edge comes from the reset.
    EXPECT_EQ(b.edges, std::vector<bool>({true, false}));
    b.Push({0x43, 0x44});
    b.card.Poll();
    EXPECT_EQ(b.input.wire().dropped(), 2u); // a live wire does not wait for a reset receiver
    EXPECT_FALSE(b.card.HoldsInput());
}

} // namespace
} // namespace orvix
