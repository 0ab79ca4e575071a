// The information line's values through --stats of the real binary, with
// bytes sent in real time through a FIFO.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "host/LiveChild.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using testing_support::LiveChild;
using testing_support::Fifo;

std::string Stat(const std::string& err, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("(^|\n)" + name + ": ([^\n]*)\n")))
        return "(none)";
    return m[2];
}

TEST(InfoEndToEnd, AClockAt120BpmSentInRealTime)
{
    Fifo fifo;
    LiveChild run({"--headless", "--in", "raw:" + fifo.path, "--stats"});
    ASSERT_TRUE(fifo.Open());
    // Three quarter notes of clock, each on its own schedule so that a late
    // write does not delay the ones after it.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(60.0 / 120 / 24));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i <= 72; ++i) {
        std::this_thread::sleep_until(start + i * period);
        ASSERT_TRUE(fifo.Write({0xF8}));
    }
    fifo.Close();
    EXPECT_EQ(run.Wait(), 0) << run.err;
    const std::string bpm = Stat(run.err, "clock-bpm");
    ASSERT_TRUE(std::regex_match(bpm, std::regex("[0-9]+\\.[0-9]"))) << run.err;
    EXPECT_NEAR(std::stod(bpm), 120.0, 0.5) << run.err;
    EXPECT_EQ(Stat(run.err, "sensing-lost"), "0");
}

TEST(InfoEndToEnd, SilenceAfterActiveSensingIsOneLoss)
{
    Fifo fifo;
    LiveChild run({"--headless", "--in", "raw:" + fifo.path, "--stats"});
    ASSERT_TRUE(fifo.Open());
    ASSERT_TRUE(fifo.Write({0xFE}));
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(fifo.Write({0x90, 0x3C, 0x64})); // bytes again, but no sensing: no second loss
    fifo.Close();
    EXPECT_EQ(run.Wait(), 0) << run.err;
    EXPECT_EQ(Stat(run.err, "sensing-lost"), "1") << run.err;
    EXPECT_EQ(Stat(run.err, "clock-bpm"), "-") << run.err;
}

} // namespace
} // namespace orvix
