#include <gtest/gtest.h>

#include <vector>

#include "pc/VrkCard.h"

namespace orvix {
namespace {

// Writing here sets the control register, while reading gives the status.
constexpr uint16_t kControl = 0x3E8;
constexpr uint16_t kData = 0x3E9;

// A card on its own wire, its IRQ line wired to input 5 of a controller.
struct Bench {
    Waker waker;
    SteadyClock clock;
    Pacer input;
    InterruptController pic{0x08, 0x00};
    VrkCard card;

    explicit Bench(MidiWire::Kind kind = MidiWire::Kind::Recorded) : input(waker, clock, Pacing{kind, 0}), card(input)
    {
        card.Connect({&pic, 5});
    }
    // The line rose since the last look; the request is taken.
    bool Edge()
    {
        if (!(pic.requests() & 0x20))
            return false;
        pic.Acknowledge(5);
        pic.Out(0x20, 0x20);
        return true;
    }
    bool LineUp() const { return pic.line(5); }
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
    EXPECT_FALSE(b.Edge());
}

TEST(VrkCard, EachByteIsReceivedOnceWithItsOwnInterrupt)
{
    Bench b;
    b.card.Out(kControl, 0x95);
    b.Push({0x90, 0xFE});
    b.card.Poll();
    b.card.Poll(); // one byte at a time
    EXPECT_TRUE(b.Edge());
    EXPECT_EQ(b.card.In(kControl), 0x83);
    EXPECT_TRUE(b.card.HoldsInput());
    EXPECT_EQ(b.card.In(kData), 0x90);
    EXPECT_FALSE(b.LineUp());
    EXPECT_EQ(b.card.In(kControl), 0x02);
    EXPECT_EQ(b.card.In(kData), 0x90); // the register keeps its value, but is empty
    EXPECT_EQ(b.card.In(kControl), 0x02);
    EXPECT_FALSE(b.Edge());
    b.card.Poll();
    EXPECT_TRUE(b.Edge());
    EXPECT_EQ(b.card.In(kData), 0xFE);
    EXPECT_FALSE(b.LineUp());
    EXPECT_FALSE(b.Edge());
}

TEST(VrkCard, WithoutReceiveInterruptsTheLineStaysDown)
{
    Bench b;
    b.card.Out(kControl, 0x15);
    b.Push({0x42});
    b.card.Poll();
    EXPECT_EQ(b.card.In(kControl), 0x03);
    EXPECT_FALSE(b.Edge());
    EXPECT_FALSE(b.LineUp());
    b.card.Out(kControl, 0x95); // enabling them raises it for the waiting byte
    EXPECT_TRUE(b.Edge());
    EXPECT_TRUE(b.LineUp());
}

TEST(VrkCard, MasterResetDropsTheWaitingByteAndStopsTheReceiver)
{
    Bench b(MidiWire::Kind::Live);
    b.card.Out(kControl, 0x95);
    b.Push({0x42});
    b.card.Poll();
    EXPECT_TRUE(b.LineUp());
    b.card.Out(kControl, 0x03);
    EXPECT_EQ(b.card.In(kControl), 0x00);
    EXPECT_FALSE(b.card.HoldsInput());
    EXPECT_FALSE(b.LineUp());
    EXPECT_FALSE(b.Edge()); // the line fell before the request was taken
    b.Push({0x43, 0x44});
    b.card.Poll();
    EXPECT_EQ(b.input.wire().dropped(), 2u); // a live wire does not wait for a reset receiver
    EXPECT_FALSE(b.card.HoldsInput());
}

} // namespace
} // namespace orvix
