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

} // namespace
} // namespace orvix
