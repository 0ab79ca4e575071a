// The one write loop: a full non-blocking descriptor is waited for, not a
// failure, and a writer told to give up stops waiting for a stalled reader
// within a tick.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/WriteAll.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

TEST(WriteAll, AFullNonBlockingPipeIsWaitedForAndAStalledOneGivenUp)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string bytes(1 << 20, 'x');
    // A reader that takes it all, late: EAGAIN until then.
    std::size_t read = 0;
    std::thread reader([&] {
        std::this_thread::sleep_for(50ms);
        char buffer[65536];
        while (read < bytes.size()) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                read += std::size_t(n);
            else if (n == 0 || errno != EAGAIN)
                break;
        }
    });
    const WriteResult all = WriteAll(fds[1], bytes);
    reader.join();
    EXPECT_TRUE(all.ok()) << all.reason();
    EXPECT_EQ(all.written, bytes.size());
    EXPECT_EQ(read, bytes.size());

    // Nobody reads now, blocking or not: the writer gives up when told.
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        ::fcntl(fds[1], F_SETFL, blocking ? 0 : O_NONBLOCK);
        std::atomic<bool> giveUp{false};
        std::thread teller([&] {
            std::this_thread::sleep_for(100ms);
            giveUp = true;
        });
        const auto before = std::chrono::steady_clock::now();
        const WriteResult some = WriteAll(fds[1], bytes, {-1, &giveUp});
        const auto took = std::chrono::steady_clock::now() - before;
        teller.join();
        EXPECT_TRUE(some.gaveUp);
        EXPECT_EQ(some.error, 0);
        EXPECT_LT(some.written, bytes.size());
        EXPECT_LT(took, 1s);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace orvix
