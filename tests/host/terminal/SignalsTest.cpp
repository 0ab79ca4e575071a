#include "host/terminal/Signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace orvix {
namespace {

std::vector<uint8_t> Drain(int fd)
{
    std::vector<uint8_t> bytes;
    uint8_t buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

TEST(TerminalSignals, SignalsAndEventsArriveOnThePipe)
{
    SignalRouter router;
    raise(SIGWINCH);
    router.Post(200);
    raise(SIGCONT);
    raise(SIGUSR1); // would end the process by default: routed, so the terminal can be put back
    EXPECT_EQ(Drain(router.fd()), (std::vector<uint8_t>{SIGWINCH, 200, SIGCONT, SIGUSR1}));
}

TEST(TerminalSignals, IgnoredSignalStaysIgnoredAndHandlersComeBack)
{
    auto before = std::signal(SIGHUP, SIG_IGN);
    auto winchBefore = std::signal(SIGWINCH, SIG_DFL);
    {
        SignalRouter router;
        raise(SIGHUP); // ignored: nothing on the pipe, and the test lives
        EXPECT_TRUE(Drain(router.fd()).empty());
        struct sigaction current {};
        sigaction(SIGWINCH, nullptr, &current);
        EXPECT_NE(current.sa_handler, SIG_DFL); // routed while the router lives
    }
    EXPECT_EQ(std::signal(SIGHUP, before), SIG_IGN);
    EXPECT_EQ(std::signal(SIGWINCH, winchBefore), SIG_DFL);
}

TEST(TerminalSignals, OneRouterAtATime)
{
    SignalRouter router;
    EXPECT_THROW(SignalRouter second, std::logic_error);
}

TEST(TerminalSignals, TerminatingSignals)
{
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                       SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX})
        EXPECT_TRUE(SignalRouter::Terminating(signal)) << strsignal(signal);
    // Ctrl-Break (handled by the program), signals that end nothing, and
    // SIGPIPE, which the host ignores.
    for (int signal : {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGCHLD, SIGURG, SIGPIPE})
        EXPECT_FALSE(SignalRouter::Terminating(signal)) << strsignal(signal);
}

} // namespace
} // namespace orvix
