// An output whose reader stops never holds the run: with --log, --trace or
// a raw --capture going to a FIFO or a pipe that nobody reads, every way of
// ending a headless run still ends it at once (the terminal's keys are
// tests/host/terminal/stalled_output_e2e.sh), and what the output did not
// take is counted and said. The real binary, as a child process.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/Child.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How late a run may end after what ended it: the end of a run is never
// later for a stalled output than for any other cause.
constexpr auto kEndsWithin = 1500ms;

// A FIFO with a reader that never reads: the test holds it open for both.
class StalledFifo {
public:
    explicit StalledFifo(const std::string& path) : path_(path)
    {
        std::remove(path_.c_str());
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~StalledFifo()
    {
        ::close(fd_);
        std::remove(path_.c_str());
    }
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Waits until the pipe behind `reader` holds as much as it takes (its
// pages are not all filled to the last byte): half of it at least, and
// nothing more for 100 ms. The output has stalled.
bool WaitFull(int reader)
{
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    const auto until = Clock::now() + 60s;
    int last = -1;
    while (Clock::now() < until) {
        int held = 0;
        if (::ioctl(reader, FIONREAD, &held) == 0 && held >= capacity / 2 && held == last)
            return true;
        last = held;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

enum class Cause { Term, Int, Timeout };

void EndEveryWay(const std::string& in, const char* what)
{
    struct Output {
        const char* option;
        const char* name; // of its --stats line
        const char* stdoutPath; // how it names a pipe on standard output
    };
    const Output outputs[] = {
        {"--log", "log", "-"},
        {"--trace", "trace", "-"},
        // A capture has no "-": a file of that name would be made.
        {"--capture", "capture", "/dev/stdout"},
    };
    struct End {
        Cause cause;
        int code;
    };
    const End ends[] = {{Cause::Term, 143}, {Cause::Int, 255}, {Cause::Timeout, 124}};
    const std::string fifoPath = testing::TempDir() + "orvix-stalled-" + std::to_string(::getpid()) + ".fifo";
    for (const Output& output : outputs) {
        for (const bool fifo : {true, false}) {
            for (const End& end : ends) {
                SCOPED_TRACE(std::string(what) + " " + output.option + (fifo ? " FIFO" : " pipe") +
                             (end.cause == Cause::Term  ? " SIGTERM"
                              : end.cause == Cause::Int ? " SIGINT"
                                                        : " --timeout 1"));
                std::optional<StalledFifo> stalled;
                if (fifo)
                    stalled.emplace(fifoPath);
                std::vector<std::string> args{"--headless", "--in", in, output.option,
                                              fifo ? fifoPath : output.stdoutPath, "--stats"};
                if (std::string(output.option) == "--capture")
                    args.push_back("--force");
                if (end.cause == Cause::Timeout)
                    args.insert(args.end(), {"--timeout", "1"});
                Child child(args, fifo ? Child::Stdout::File : Child::Stdout::Stalled);
                ASSERT_TRUE(child.started());
                ASSERT_TRUE(child.WaitBlocked(SIGTERM));
                const auto running = Clock::now();
                // The deadline runs from before the signals were blocked;
                // what the output lost shows it stalled.
                Clock::time_point cause = running + 1s;
                if (end.cause != Cause::Timeout) {
                    ASSERT_TRUE(WaitFull(fifo ? stalled->fd() : child.reader()));
                    // Long enough for the producers to find the output full.
                    std::this_thread::sleep_for(100ms);
                    cause = Clock::now();
                    ::kill(child.pid(), end.cause == Cause::Term ? SIGTERM : SIGINT);
                }
                const int code = child.Wait();
                const auto late = Clock::now() - cause;
                EXPECT_EQ(code, end.code) << child.err();
                EXPECT_LE(late, kEndsWithin)
                    << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
                // Counted and said: what the output did not take.
                const std::string err = child.err();
                const std::string line = std::string(output.name) + "-lost: ";
                const std::size_t at = err.find(line);
                ASSERT_NE(at, std::string::npos) << err;
                EXPECT_NE(err.compare(at + line.size(), 2, "0\n"), 0) << err;
                EXPECT_NE(err.find("orvix: " + std::string(output.option) + " "), std::string::npos) << err;
            }
        }
    }
}

TEST(StalledOutputEnd, ALiveFloodEndsEveryWay)
{
    // A live source: the output drops what it cannot take while the run goes on.
    EndEveryWay("raw:/dev/urandom", "live");
}

TEST(StalledOutputEnd, ARecordedReplayEndsEveryWay)
{
    // A recorded source waits for the output, which keeps it whole, but
    // never once the end is asked for. More than the capture holds back.
    const std::string path = testing::TempDir() + "orvix-stalled-" + std::to_string(::getpid()) + ".raw";
    {
        std::string notes(24 << 20, '\0');
        notes[0] = char(0x90);
        for (std::size_t i = 1; i + 1 < notes.size(); i += 2) {
            notes[i] = char(0x30 + (i / 2) % 32);
            notes[i + 1] = char((i / 2) % 2 ? 0x64 : 0);
        }
        std::ofstream(path, std::ios::binary) << notes;
    }
    EndEveryWay("raw:" + path, "recorded");
    std::remove(path.c_str());
}

} // namespace
} // namespace orvix
