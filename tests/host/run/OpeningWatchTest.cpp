// The opening watch ends the process, so its ending is seen from a child
// (a death test).

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "host/run/OpeningWatch.h"

namespace orvix {
namespace {

// A deadline passed before the watch starts: it may fire before the host
// names anything, and still says what is opened first.
TEST(OpeningWatchDeathTest, ADeadlinePassedAtTheStartNamesTheFirstOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EXIT(
        {
            OpeningWatch watch(false, passed, "--in hex:90",
                               [](int, std::string_view why) { std::cerr << why << std::endl; });
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        testing::ExitedWithCode(124), "^--timeout passed while opening --in hex:90\n$");
}

} // namespace
} // namespace orvix
