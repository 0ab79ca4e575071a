/*
 * Passes signals from handlers to an ordinary loop as bytes on a pipe, and puts the terminal back
 * if the process dies first. The constructor makes the pipe before it installs the handlers, and
 * the destructor brings back the earlier dispositions before it closes the pipe. ArmRestore stores
 * what EmergencyRestore writes when a crash, a second termination signal or exit() reaches it.
 * Handlers get nothing but a signal number, so all of this shares one process-wide state.
 */
#include "host/terminal/Signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "host/EndingSignals.h"
#include "host/WriteAll.h"

namespace orvix {

namespace {

// Routed besides the signals that end the run (host/EndingSignals.h).
constexpr int kRoutedAlso[] = {SIGINT, SIGWINCH, SIGCONT, SIGTSTP};
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::size_t kCrashCount = std::size(kCrashes);

std::vector<int> RoutedSignals()
{
    std::vector<int> signals(std::begin(kRoutedAlso), std::end(kRoutedAlso));
    for (int signal : EndingSignals())
        signals.push_back(signal);
    return signals;
}

// What the handlers reach. Only lock-free atomics and plain data that is
// written while the handlers cannot read it (restoreArmed is false).
struct RouterState {
    std::atomic<bool> inUse{false};
    std::atomic<bool> atexitRegistered{false};
    std::atomic<int> writeFd{-1};
    std::atomic<int> terminations{0};
    std::atomic<bool> restoreArmed{false};
    int readFd = -1;
    int ttyFd = -1;
    termios modes{};
    char bytes[512] = {};
    std::size_t length = 0;
    // By signal number.
    struct sigaction routedBefore[NSIG] = {};
    bool routed[NSIG] = {};
    struct sigaction crashBefore[kCrashCount] = {};
};
RouterState state;

void EmergencyRestore()
{
    // The exchange lets one caller through for each arming, so exit() after a restore writes
    // nothing twice.
    if (!state.restoreArmed.exchange(false))
        return;
    tcsetattr(state.ttyFd, TCSANOW, &state.modes);
    // Async-signal-safe: write and poll, nothing allocated.
    WriteAll(STDOUT_FILENO, std::string_view(state.bytes, state.length));
}

// Inside a handler the signal being handled is blocked, so the raised one takes its default action
// as the handler returns.
void DieOf(int signal)
{
    EmergencyRestore();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void RouteSignal(int signal)
{
    // The interrupted code may be about to read errno, which the calls below can change.
    const int savedErrno = errno;
    // A second termination signal while the first is being handled: the
    // loop may be stuck, so end now.
    if (SignalRouter::Terminating(signal) && state.terminations.fetch_add(1) > 0) {
        // fetch_add gives the count before it: 0 for the first signal, which goes on to the pipe,
        // and 1 for the second, which ends here.
        DieOf(signal);
        errno = savedErrno;
        return;
    }
    const int fd = state.writeFd.load();
    if (fd >= 0) {
        const auto byte = uint8_t(signal);
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void CrashSignal(int signal)
{
    DieOf(signal);
}

void RestoreAtExit()
{
    EmergencyRestore();
}

void Install(int signal, void (*handler)(int), int flags, struct sigaction* before)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, before);
}

} // namespace

bool SignalRouter::Terminating(int signal)
{
    return EndsTheRun(signal);
}

SignalRouter::SignalRouter()
{
    if (state.inUse.exchange(true))
        throw std::logic_error("only one terminal front end at a time");
    int fds[2];
    // Non-blocking, so that neither a handler's write to a full pipe nor a read of an empty one
    // can hang.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        state.inUse = false;
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    state.readFd = fds[0];
    state.writeFd = fds[1];
    state.terminations = 0;
    // An atexit function stays registered, so later routers share the first one's; with nothing
    // armed it does nothing.
    if (!state.atexitRegistered.exchange(true))
        std::atexit(RestoreAtExit);

    for (int signal : RoutedSignals()) {
        // False for an ignored signal, which the destructor then leaves alone too.
        state.routed[signal] = !SignalIgnored(signal);
        if (state.routed[signal])
            Install(signal, RouteSignal, SA_RESTART, &state.routedBefore[signal]);
    }
    for (std::size_t i = 0; i < kCrashCount; ++i)
        Install(kCrashes[i], CrashSignal, SA_RESETHAND, &state.crashBefore[i]);
}

SignalRouter::~SignalRouter()
{
    DisarmRestore();
    // Taken away before the close, so that a handler starting from here on finds -1 and writes
    // nothing.
    const int writeFd = state.writeFd.exchange(-1);
    for (int signal = 1; signal < NSIG; ++signal)
        if (state.routed[signal]) {
            sigaction(signal, &state.routedBefore[signal], nullptr);
            state.routed[signal] = false;
        }
    for (std::size_t i = 0; i < kCrashCount; ++i)
        sigaction(kCrashes[i], &state.crashBefore[i], nullptr);
    close(writeFd);
    close(state.readFd);
    state.readFd = -1;
    // Last, so that a new router can start only once the old handlers and pipe are gone.
    state.inUse = false;
}

int SignalRouter::fd() const { return state.readFd; }

void SignalRouter::Post(uint8_t code)
{
    const int fd = state.writeFd.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, &code, 1);
    }
}

void SignalRouter::ArmRestore(int ttyFd, const termios& modes, std::string_view bytes)
{
    // Disarmed while the data changes, so that a handler coming in between does not use a
    // half-written copy.
    state.restoreArmed = false;
    state.ttyFd = ttyFd;
    state.modes = modes;
    state.length = std::min(bytes.size(), sizeof state.bytes);
    std::memcpy(state.bytes, bytes.data(), state.length);
    state.restoreArmed = true;
}

void SignalRouter::DisarmRestore()
{
    state.restoreArmed = false;
}

void SignalRouter::StopProcess(int signal)
{
    struct sigaction before {};
    Install(signal, SIG_DFL, 0, &before);
    // For a stop signal, this returns once the process is continued; only then is the routing put
    // back.
    raise(signal);
    sigaction(signal, &before, nullptr);
}

} // namespace orvix
