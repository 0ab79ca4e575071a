/*
 * Defines which signals end a run, a fixed table plus the real-time range, and tells whether one
 * is currently ignored.
 */
#include "host/EndingSignals.h"

#include <csignal>

namespace orvix {

namespace {

constexpr int kStandard[] = {SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

} // namespace

std::vector<int> EndingSignals()
{
    std::vector<int> signals(std::begin(kStandard), std::end(kStandard));
    // glibc computes SIGRTMIN and SIGRTMAX at run time, so they cannot sit in the constexpr table.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

bool EndsTheRun(int signal)
{
    for (int s : kStandard)
        if (s == signal)
            return true;
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

bool SignalIgnored(int signal)
{
    struct sigaction current {};
    // The null new action leaves the disposition unchanged; an invalid signal number gives false.
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace orvix
