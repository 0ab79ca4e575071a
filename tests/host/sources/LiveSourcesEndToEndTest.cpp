// Live sources through real devices: a pseudo-terminal and a FIFO read as
// raw:, a socat pseudo-terminal pair read as serial:, each checked against
// the screen the same bytes give through hex:. A line that hangs up and
// comes back is followed.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/OrvixRun.h"
#include "host/sources/PseudoTerminal.h"

extern char** environ;

namespace orvix::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Notes and controllers under running status whose data bytes are the
// characters a terminal's line discipline acts on (CR, LF, Ctrl-C, Ctrl-\,
// Ctrl-Z, XON, XOFF, Ctrl-D, DEL, ...), a program change, a clock and a
// sysex: every one must reach the card as it was sent.
const Bytes kStream{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x0D, 0x0A, 0xB0, 0x07, 0x7F, 0x0A, 0x40, 0x03, 0x11,
                    0x13, 0x7F, 0x1C, 0x1A, 0x04, 0x15, 0x12, 0x17, 0xC0, 0x05, 0xF8, 0xF0, 0x41, 0x10,
                    0x42, 0xF7, 0x80, 0x3C, 0x00};

void WriteAll(int fd, const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += std::size_t(n);
    }
}

// Polls until `ready` holds, for at most 10 s.
template <typename Ready>
bool WaitFor(Ready ready)
{
    for (int i = 0; i < 500; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The program empties its receive buffer once it has started, so bytes that
// come while it starts are not shown. A live source opens its device before
// the program starts: a sender waits this long after that before sending.
constexpr auto kStartUpTime = 300ms;

// The running-status lines of kStream, in the note and control panes.
void ExpectRunningStatusShown(const OrvixRun& run)
{
    ASSERT_TRUE(run.HasScreen()) << run.out << run.err;
    EXPECT_EQ(run.At(8, 1).substr(0, 20), "C1 Note On $3C V $64");
    EXPECT_EQ(run.At(9, 1).substr(0, 20), "C1 Note On $3E V $64");
    EXPECT_EQ(run.Attr(9, 1) & 0xF0, 0u); // running status: no background
    EXPECT_EQ(run.At(10, 1).substr(0, 20), "C1 Note On $0D V $0A");
    EXPECT_EQ(run.At(5, 40), "C1 Control 10  $40");
}

TEST(LiveSources, PseudoTerminalDeliversEveryByteAsSent)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().empty());
    std::thread writer([&] {
        if (WaitFor([&] { return pty.Raw(); })) {
            std::this_thread::sleep_for(kStartUpTime);
            WriteAll(pty.writer(), kStream);
        }
    });
    const OrvixRun run = RunOrvix("--display cga --in raw:" + pty.path() + " --timeout 2");
    writer.join();
    EXPECT_EQ(run.exitCode, 124) << run.err;
    ExpectRunningStatusShown(run);
    ExpectSameScreen(run, ScreenOfBytes(kStream));
}

// The count after "name: " in --stats output; -1 when missing.
long Stat(const OrvixRun& run, const std::string& name)
{
    const std::size_t at = run.err.find(name + ": ");
    return at == std::string::npos ? -1 : std::stol(run.err.substr(at + name.size() + 2));
}

TEST(LiveSources, BytesAreLostOnlyWhenCounted)
{
    // Notes under running status: a megabyte at once, far more than the
    // wire holds, and three seconds' worth at MIDI's own rate.
    const auto notes = [](std::size_t count) {
        Bytes b{0x90};
        for (std::size_t i = 0; b.size() < count; ++i) {
            b.push_back(uint8_t(0x30 + i % 32));
            b.push_back(i % 2 ? 0 : 0x64);
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::chrono::microseconds perChunk; // how long each 100 bytes take
        const char* timeout;
    };
    const Case cases[] = {
        {"burst", notes(1'000'001), 0us, "2"},
        {"wire rate", notes(9'001), 32'000us, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal pty;
        std::thread writer([&] {
            if (!WaitFor([&] { return pty.Raw(); }))
                return;
            for (std::size_t at = 0; at < c.bytes.size(); at += 100) {
                const auto end = c.bytes.begin() + std::ptrdiff_t(std::min(at + 100, c.bytes.size()));
                WriteAll(pty.writer(), Bytes(c.bytes.begin() + std::ptrdiff_t(at), end));
                std::this_thread::sleep_for(c.perChunk);
            }
        });
        const OrvixRun run = RunOrvix("--display cga --stats --in raw:" + pty.path() + " --timeout " + c.timeout, false);
        writer.join();
        const long received = Stat(run, "received");
        const long dropped = Stat(run, "dropped");
        const long total = long(c.bytes.size());
        ASSERT_GE(received, 0) << run.err;
        ASSERT_GE(dropped, 0) << run.err;
        // What did not reach the card is among the dropped.
        EXPECT_LE(total - received, dropped) << run.err;
        if (c.perChunk.count() > 0) {
            EXPECT_EQ(received, total) << run.err;
            EXPECT_EQ(dropped, 0) << run.err;
        } else {
            EXPECT_GT(dropped, 0) << run.err;
        }
    }
}

TEST(LiveSources, FifoHeadlessEndsWithItsFirstWriter)
{
    TempPath fifo(".fifo");
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    TempPath bytes(".raw");
    bytes.Write(kStream);
    // The writer comes after orvix has opened the FIFO; its end ends the
    // input, and the run ends by itself.
    const OrvixRun run = RunOrvix("--display cga --dump-at idle --in raw:" + fifo.path() + " & (sleep 0.3; cat " +
                                  bytes.path() + " >" + fifo.path() + "); wait; true");
    ExpectRunningStatusShown(run);
    ExpectSameScreen(run, ScreenOfBytes(kStream));
}

// Two pseudo-terminals joined by socat: what is written to one side is
// read from the other, all 256 byte values untouched.
class SocatPair {
public:
    SocatPair(std::string line, std::string far) : line_(std::move(line)), far_(std::move(far)) { Start(); }
    ~SocatPair() { Stop(); }

    bool Start()
    {
        const std::string a = "pty,raw,echo=0,link=" + line_;
        const std::string b = "pty,raw,echo=0,link=" + far_;
        const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
        if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        struct stat info {};
        return pid_ > 0 &&
               WaitFor([&] { return ::stat(line_.c_str(), &info) == 0 && ::stat(far_.c_str(), &info) == 0; });
    }
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::remove(line_.c_str());
        std::remove(far_.c_str());
    }
    // Whether the line has been set to a rate of its own (termios2's
    // BOTHER, which <termios.h> knows as CBAUDEX): orvix has set it up.
    bool SetUp() const
    {
        const int fd = ::open(line_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        termios modes{};
        const bool set = ::tcgetattr(fd, &modes) == 0 && (modes.c_cflag & CBAUD) == CBAUDEX;
        ::close(fd);
        return set;
    }
    void Send(const Bytes& bytes) const
    {
        const int fd = ::open(far_.c_str(), O_WRONLY | O_NOCTTY);
        ASSERT_GE(fd, 0) << far_ << ": " << std::strerror(errno);
        WriteAll(fd, bytes);
        ::tcdrain(fd);
        ::close(fd);
    }

private:
    std::string line_;
    std::string far_;
    pid_t pid_ = -1;
};

bool HaveSocat()
{
    return std::system("command -v socat >/dev/null 2>&1") == 0;
}

TEST(LiveSources, SerialLineThroughASocatPair)
{
    if (!HaveSocat())
        GTEST_SKIP() << "socat is not installed";
    TempPath line(".line");
    TempPath far(".far");
    SocatPair pair(line.path(), far.path());
    std::thread writer([&] {
        if (WaitFor([&] { return pair.SetUp(); })) {
            std::this_thread::sleep_for(kStartUpTime);
            pair.Send(kStream);
        }
    });
    const OrvixRun run = RunOrvix("--display cga --in serial:" + line.path() + "@31250 --timeout 2");
    writer.join();
    EXPECT_EQ(run.exitCode, 124) << run.err;
    ExpectRunningStatusShown(run);
    ExpectSameScreen(run, ScreenOfBytes(kStream));
}

TEST(LiveSources, SerialLineThatHangsUpIsOpenedAgainWhenItIsBack)
{
    if (!HaveSocat())
        GTEST_SKIP() << "socat is not installed";
    TempPath line(".line");
    TempPath far(".far");
    SocatPair pair(line.path(), far.path());
    const Bytes first{0x90, 0x3C, 0x64};
    const Bytes second{0x3E, 0x64, 0xC0, 0x05};
    std::thread writer([&] {
        if (!WaitFor([&] { return pair.SetUp(); }))
            return;
        std::this_thread::sleep_for(kStartUpTime);
        pair.Send(first);
        std::this_thread::sleep_for(300ms);
        pair.Stop(); // the line hangs up and its device goes
        std::this_thread::sleep_for(500ms);
        if (pair.Start() && WaitFor([&] { return pair.SetUp(); }))
            pair.Send(second);
    });
    const OrvixRun run = RunOrvix("--display cga --in serial:" + line.path() + " --timeout 4");
    writer.join();
    EXPECT_EQ(run.exitCode, 124);
    // The run went on with its screen; the second part arrived after the
    // line came back. The running status held across the gap, as a card
    // that never heard the hang-up would keep it.
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    ExpectSameScreen(run, ScreenOfBytes(both));
    EXPECT_TRUE(run.ErrHas("orvix: serial:" + line.path() + " went away")) << run.err;
    EXPECT_TRUE(run.ErrHas("orvix: serial:" + line.path() + " is back")) << run.err;
}

TEST(LiveSources, SetUpErrorsSayWhich)
{
    struct Case {
        std::string in;
        std::string message;
    };
    const Case cases[] = {
        {"serial:/dev/null", "serial:/dev/null: /dev/null is not a serial line"},
        {"serial:/nonexistent/tty", "cannot open serial:/nonexistent/tty"},
        {"serial:/dev/null@fast", "'fast' is not a baud rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const OrvixRun run = RunOrvix("--in " + c.in, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.ErrHas(c.message)) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(LiveSources, ReadFailureIsSaidAndTheRunGoesOn)
{
    // Every read of this file fails with EIO.
    const OrvixRun run = RunOrvix("--display cga --dump-at idle --stats --in raw:/proc/self/mem");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.HasScreen()) << run.err;
    EXPECT_EQ(run.Row(2), "25 lines");
    EXPECT_TRUE(run.ErrHas("orvix: raw:/proc/self/mem: reading failed (Input/output error)")) << run.err;
    EXPECT_TRUE(run.ErrHas("received: 0")) << run.err;
}

} // namespace
} // namespace orvix::test
