// --thru raw: and serial: end to end: the real binary replays a file and
// sends it on to a FIFO or a pseudo-terminal; the bytes out are the bytes
// in, the screen is the one a run without the thru shows, and a reader
// that never reads does not hold the run up.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/LiveChild.h"
#include "host/OrvixRun.h"

namespace orvix::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Notes under running status, clock inside them, controllers, a 16 KB
// sysex and bytes a terminal would translate (0Ah, 0Dh, 03h as data).
Bytes Stream()
{
    Bytes b;
    for (int i = 0; i < 200; ++i) {
        b.insert(b.end(), {uint8_t(0x90 | i % 4), uint8_t(0x0A + i % 100), 0x0D});
        b.insert(b.end(), {uint8_t(0x0A + i % 100), 0xF8, 0x00, 0xB1, 0x07, 0x03});
    }
    b.push_back(0xF0);
    for (int i = 0; i < 16382; ++i)
        b.push_back(uint8_t(i % 128));
    b.insert(b.end(), {0xF7, 0xC5, 0x2A});
    return b;
}

std::string Stat(const std::string& name, uint64_t value)
{
    return name + ": " + std::to_string(value) + "\n";
}

class ThruEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        input_.Write(Stream());
        ASSERT_EQ(::mkfifo(fifo_.path().c_str(), 0600), 0);
    }

    std::string Args(const std::string& thru) const
    {
        return "--display vga --dump-at idle --stats --rate max --in raw:" + input_.path() + " --thru " + thru;
    }

    TempPath input_{".raw"};
    TempPath fifo_{".fifo"};
};

TEST_F(ThruEndToEnd, FifoGetsEveryByteAndTheScreenIsTheSame)
{
    const Bytes in = Stream();
    Bytes got;
    std::thread reader([&] {
        const int fd = ::open(fifo_.path().c_str(), O_RDONLY);
        got = testing_support::ReadUpTo(fd, SIZE_MAX);
        ::close(fd);
    });
    const OrvixRun run = RunOrvix(Args("raw:" + fifo_.path()));
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(got, in);
    EXPECT_TRUE(run.ErrHas(Stat("thru-sent", in.size()) + Stat("thru-dropped", 0))) << run.err;
    // The dump at idle counts what the sender had written by then: the
    // program can go idle while the last bytes are still on their way.
    ASSERT_TRUE(run.report.contains("thru-sent")) << run.out;
    EXPECT_LE(run.report["thru-sent"].get<uint64_t>(), in.size());
    TempPath plainFile(".raw");
    plainFile.Write(in);
    const OrvixRun plain = RunOrvix("--display vga --dump-at idle --rate max --in raw:" + plainFile.path());
    ExpectSameScreen(run, plain);
}

TEST_F(ThruEndToEnd, SerialLineGetsEveryByteUntranslated)
{
    const Bytes in = Stream();
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    Bytes got;
    std::thread reader([&] { got = testing_support::ReadUpTo(master, in.size()); });
    const OrvixRun run = RunOrvix(Args("serial:" + std::string(name) + "@31250"));
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(got, in);
    EXPECT_TRUE(run.ErrHas(Stat("thru-sent", in.size()))) << run.err;
    ::close(slave);
    ::close(master);
}

// The reader opens the FIFO and never reads: the run goes at its own
// speed, and what could not go out is counted and said.
TEST_F(ThruEndToEnd, ReaderThatNeverReadsDoesNotHoldTheRunUp)
{
    Bytes big;
    while (big.size() < (1u << 20))
        big.insert(big.end(), {0x90, 0x40, 0x7F, 0x80, 0x40, 0x00});
    input_.Write(big);
    const int reader = ::open(fifo_.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const OrvixRun run = RunOrvix(Args("raw:" + fifo_.path()), false);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.ErrHas("received: " + std::to_string(big.size()) + "\n")) << run.err;
    const auto figure = [&](const std::string& name) {
        const std::size_t at = run.err.find(name + ": ");
        return at == std::string::npos ? 0 : std::stoull(run.err.substr(at + name.size() + 2));
    };
    EXPECT_EQ(figure("thru-sent") + figure("thru-dropped"), big.size()) << run.err;
    EXPECT_GT(figure("thru-dropped"), 0u) << run.err;
    EXPECT_TRUE(run.ErrHas("bytes dropped (the target was away, or could not keep up")) << run.err;
    std::printf("1 MB with a stalled thru reader ran %.2f s\n", run.seconds);
    ::close(reader);
}

} // namespace
} // namespace orvix::test
