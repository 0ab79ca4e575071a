/*
 * Takes a headless run's signals on one thread. Start blocks them and launches Watch, which turns
 * SIGINT into a keyboard break and any other into a stop request, until the destructor writes to
 * the stop pipe.
 */
#include "host/HeadlessSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/EndingSignals.h"
#include "pc/Machine.h"
#include "platform/ExitCodes.h"

namespace orvix {

sigset_t HeadlessSignals::Block()
{
    sigset_t set;
    sigemptyset(&set);
    if (!SignalIgnored(SIGINT))
        sigaddset(&set, SIGINT);
    for (int signal : EndingSignals())
        if (!SignalIgnored(signal))
            sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

bool HeadlessSignals::Start(Machine& machine, std::string& error)
{
    const sigset_t set = Block();
    // A signalfd yields only signals left pending by the mask, so Block has to come first.
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        error = std::string("cannot watch for signals: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this, &machine] { Watch(machine); });
    return true;
}

void HeadlessSignals::Watch(Machine& machine)
{
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the signals, so that one still waiting cannot hold up the destructor's
        // join.
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) != ssize_t(sizeof info))
            continue;
        const int signal = int(info.ssi_signo);
        if (signal == SIGINT)
            machine.keyboard().Break();
        else {
            // Stored before the stop is requested, so that code running after that stop already
            // finds the signal in taken().
            taken_.store(signal, std::memory_order_release);
            machine.RequestStop(exits::Signalled(signal));
        }
    }
}

HeadlessSignals::~HeadlessSignals()
{
    if (thread_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    // Closed only after the join, since Watch polls these descriptors until it returns; -1 marks
    // one that was never opened.
    for (int fd : {signalFd_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            close(fd);
}

} // namespace orvix
