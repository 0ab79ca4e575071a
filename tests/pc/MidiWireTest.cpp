// The wire's hand-over between a source thread and the CPU side: a source
// that waits for room is always woken, and every byte arrives once, in
// order, across many fills of a small queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "pc/MidiWire.h"

namespace orvix {
namespace {

// The source pushes in chunks of every size up to past the queue's, so it
// waits for room at every fill level; the CPU side takes as fast as it can,
// and now and then pauses so the queue fills and the source sleeps. A
// lost wake-up hangs the test (ctest's time limit ends it).
TEST(MidiWire, AWaitingSourceIsWokenAndEveryByteArrivesInOrder)
{
    for (const std::size_t capacity : {2u, 16u, 256u}) {
        SCOPED_TRACE(capacity);
        Waker waker;
        MidiWire wire(waker, MidiWire::Kind::Recorded, capacity);
        constexpr uint32_t kBytes = 50'000;
        std::thread source([&] {
            std::vector<uint8_t> chunk;
            uint32_t next = 0;
            for (std::size_t size = 1; next < kBytes; size = size % (2 * capacity + 3) + 1) {
                chunk.clear();
                for (std::size_t i = 0; i < size && next < kBytes; ++i)
                    chunk.push_back(uint8_t(next++ * 7));
                if (!wire.Push(chunk))
                    return;
            }
            wire.End();
        });
        uint32_t taken = 0;
        bool inOrder = true;
        while (taken < kBytes) {
            uint8_t byte = 0;
            if (!wire.Take(byte)) {
                std::this_thread::yield();
                continue;
            }
            inOrder = inOrder && byte == uint8_t(taken * 7);
            if (++taken % 9973 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        source.join();
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(wire.received(), kBytes);
        EXPECT_FALSE(wire.HasBytes());
        EXPECT_TRUE(wire.ended());
    }
}

// Each side reads the other's index only when the one it read last does
// not suffice: bytes pushed after the CPU side last looked are still seen,
// room freed after the source last looked is still used, and a drop leaves
// no stale view behind.
TEST(MidiWire, BytesAndRoomAreSeenWhateverEachSideReadLast)
{
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Live, 4);
    uint8_t byte = 0;
    auto take = [&] {
        std::vector<uint8_t> out;
        while (wire.Take(byte))
            out.push_back(byte);
        return out;
    };
    wire.Push(std::vector<uint8_t>{1, 2});
    ASSERT_TRUE(wire.Take(byte));
    EXPECT_EQ(byte, 1);
    wire.Push(std::vector<uint8_t>{3, 4}); // after the CPU side looked
    EXPECT_EQ(take(), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_FALSE(wire.HasBytes());
    wire.Push(std::vector<uint8_t>{5});
    EXPECT_TRUE(wire.HasBytes()); // the empty view is read afresh
    // The source last saw the queue with one byte; the CPU side frees it,
    // and the whole queue is room again: nothing is dropped.
    EXPECT_EQ(take(), (std::vector<uint8_t>{5}));
    wire.Push(std::vector<uint8_t>{6, 7, 8, 9});
    EXPECT_EQ(wire.droppedLive(), 0u);
    // Full, one more is dropped; then a drop of what is queued, and what
    // comes after it is taken, none of it twice.
    wire.Push(std::vector<uint8_t>{10});
    EXPECT_EQ(wire.droppedLive(), 1u);
    ASSERT_TRUE(wire.Take(byte));
    EXPECT_EQ(byte, 6);
    wire.DropQueued();
    EXPECT_EQ(wire.droppedLive(), 4u);
    EXPECT_FALSE(wire.HasBytes());
    wire.Push(std::vector<uint8_t>{11, 12, 13, 14});
    EXPECT_EQ(take(), (std::vector<uint8_t>{11, 12, 13, 14}));
    EXPECT_EQ(wire.received(), 10u);
    EXPECT_EQ(wire.droppedLive(), 4u);
}

} // namespace
} // namespace orvix
