// A run ends when asked, whatever its input: a live source that never runs
// dry (a device that gives bytes as fast as they are read, a pseudo-terminal
// flooded from outside) ends on every ending signal and on --timeout within
// a bound, with its exit code. The real binary, as a child process; each
// end's latency is printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/Child.h"

namespace orvix {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif
// The goal is 100 ms; the bound leaves room for a loaded machine.
constexpr milliseconds kBound{2000 * kSlowdown};
// How long the flood runs before the run is asked to end.
constexpr milliseconds kFloodTime{500};

// A pseudo-terminal whose far side a thread of the test floods with notes
// under running status, as fast as the terminal takes them, until the test
// ends. The writes wait for the device to be put in raw mode (by orvix).
class FloodedTerminal {
public:
    FloodedTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = ::ptsname(master_);
        writer_ = std::thread([this] { Flood(); });
    }
    ~FloodedTerminal()
    {
        stop_ = true;
        if (writer_.joinable())
            writer_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    FloodedTerminal(const FloodedTerminal&) = delete;
    FloodedTerminal& operator=(const FloodedTerminal&) = delete;

    const std::string& path() const { return path_; }
    uint64_t written() const { return written_; }

private:
    bool Raw() const
    {
        termios modes{};
        return ::tcgetattr(master_, &modes) == 0 && !(modes.c_lflag & (ICANON | ECHO));
    }
    void Flood()
    {
        std::vector<uint8_t> chunk{0x90};
        while (chunk.size() < 4096) {
            chunk.push_back(uint8_t(0x30 + chunk.size() % 32));
            chunk.push_back(0x40);
        }
        while (!stop_ && !Raw())
            std::this_thread::sleep_for(milliseconds(5));
        while (!stop_) {
            pollfd p{master_, POLLOUT, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::write(master_, chunk.data(), chunk.size());
            if (n > 0)
                written_ += uint64_t(n);
            else if (errno != EAGAIN && errno != EINTR)
                std::this_thread::sleep_for(milliseconds(5)); // no reader (yet, or any more)
        }
    }

    int master_ = -1;
    std::string path_;
    std::thread writer_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> written_{0};
};

// Waits (to the deadline at most) for the child to end, without reaping
// it, and gives the time it was seen to have ended, to the millisecond.
Clock::time_point UntilEnded(const Child& child, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            break;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return Clock::now();
}

TEST(FloodEnd, EverySignalAndTheTimeoutEndAFloodedRunAtOnce)
{
    struct Source {
        const char* what;
        std::vector<std::string> args; // empty: the flooded pseudo-terminal
    };
    const Source sources[] = {
        {"raw:/dev/zero", {"--in", "raw:/dev/zero"}},
        {"raw:/dev/urandom", {"--in", "raw:/dev/urandom"}},
        {"raw:/dev/zero on the VRK card", {"--card", "vrk", "--in", "raw:/dev/zero"}},
        {"a flooded pseudo-terminal", {}},
    };
    struct Ending {
        const char* what;
        int signal; // 0: --timeout 1
        int code;
    };
    const Ending endings[] = {
        {"SIGTERM", SIGTERM, 143},
        {"SIGINT (Ctrl-Break)", SIGINT, 255},
        {"SIGHUP", SIGHUP, 129},
        {"--timeout 1", 0, 124},
    };
    for (const Source& source : sources) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(source.what) + ", " + ending.what);
            std::optional<FloodedTerminal> pty;
            std::vector<std::string> args{"--headless", "--display", "cga", "--dump", "text", "--stats"};
            if (source.args.empty()) {
                pty.emplace();
                ASSERT_FALSE(pty->path().empty());
                args.insert(args.end(), {"--in", "raw:" + pty->path()});
            } else {
                args.insert(args.end(), source.args.begin(), source.args.end());
            }
            if (ending.signal == 0)
                args.insert(args.end(), {"--timeout", "1"});

            const auto spawned = Clock::now();
            Child child(args);
            ASSERT_TRUE(child.started());
            Clock::time_point due;
            if (ending.signal != 0) {
                ASSERT_TRUE(child.WaitBlocked(ending.signal));
                std::this_thread::sleep_for(kFloodTime);
                due = Clock::now();
                ::kill(child.pid(), ending.signal);
            } else {
                due = spawned + std::chrono::seconds(1); // the timeout counts from a little later
            }
            const auto latency = UntilEnded(child, due + 3 * kBound) - due;
            const int code = child.Wait(std::chrono::seconds(1));
            std::printf("[ latency  ] %s, %s: %lld ms\n", source.what, ending.what,
                        static_cast<long long>(std::chrono::duration_cast<milliseconds>(latency).count()));
            EXPECT_EQ(code, ending.code) << child.err();
            EXPECT_LE(latency, kBound);
            // The end went through the host's own end: the dump and the
            // statistics, with the flood counted.
            const std::string out = child.out();
            EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 25) << out;
            const std::string err = child.err();
            EXPECT_NE(err.find("received: "), std::string::npos) << err;
            EXPECT_EQ(err.find("received: 0\n"), std::string::npos) << err;
            if (pty) {
                EXPECT_GT(pty->written(), 0u);
            }
        }
    }
}

// A card jumpered to IRQ 5 while the program uses IRQ 2: its interrupt
// reaches no handler, so the program's start-up fails and leaves the card
// out of UART mode, deaf to the flood. Nothing can arrive: the headless run
// goes idle and ends by itself, as it would with no input at all.
TEST(FloodEnd, ACardWhoseInterruptReachesNoHandlerEndsAtIdleDespiteTheFlood)
{
    for (const char* fault : {"none", "ignore-first-reset"}) {
        SCOPED_TRACE(fault);
        const auto spawned = Clock::now();
        Child child({"--headless", "--display", "cga", "--mpu-irq", "5", "--mpu-fault", fault, "--in",
                     "raw:/dev/zero", "--dump", "text", "--stats"});
        ASSERT_TRUE(child.started());
        const auto took = std::chrono::duration_cast<milliseconds>(UntilEnded(child, spawned + 3 * kBound) - spawned);
        EXPECT_EQ(child.Wait(std::chrono::seconds(1)), 0) << child.err();
        std::printf("[ latency  ] --mpu-irq 5, --mpu-fault %s: ended by itself after %lld ms\n", fault,
                    static_cast<long long>(took.count()));
        EXPECT_LE(took, kBound);
        EXPECT_NE(child.out().find("CTRL-C to abort, Enter to continue"), std::string::npos) << child.out();
    }
}

} // namespace
} // namespace orvix
