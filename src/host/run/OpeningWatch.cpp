/*
 * Runs a helper thread beside the opening thread, which polls a stop pipe and, if asked, a
 * signalfd, with a timeout cut to the next moment that matters. The opening thread shares what is
 * being opened, and since when, through the mutex. A deadline or a signal goes to the hook and
 * then ends the process; Stop ends only the thread.
 */
#include "host/run/OpeningWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/HeadlessSignals.h"
#include "host/Visible.h"
#include "platform/ExitCodes.h"

namespace orvix {

OpeningWatch::OpeningWatch(bool takeSignals, Deadline deadline, std::string first, EndHook onEnd)
    : onEnd_(std::move(onEnd)), deadline_(deadline), what_(std::move(first)), since_(std::chrono::steady_clock::now())
{
    if (takeSignals) {
        const sigset_t set = HeadlessSignals::Block();
        signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    // Started last, since Watch reads signalFd_ and the pipe without the lock.
    if (::pipe2(stopPipe_, O_CLOEXEC) == 0)
        thread_ = std::thread([this] { Watch(); });
}

OpeningWatch::~OpeningWatch()
{
    // The join comes before the closes, as Watch still polls these descriptors.
    Stop();
    for (int fd : {signalFd_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            ::close(fd);
}

void OpeningWatch::Opening(std::string what)
{
    std::lock_guard lock(mutex_);
    what_ = std::move(what);
    since_ = std::chrono::steady_clock::now();
    said_ = false;
}

void OpeningWatch::Stop()
{
    // Makes a second call harmless: the destructor calls Stop again after the host has.
    if (!thread_.joinable())
        return;
    const char stop = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &stop, 1);
    thread_.join();
}

void OpeningWatch::Watch()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + std::chrono::hours(1);
        {
            std::lock_guard lock(mutex_);
            if (!said_ && !what_.empty()) {
                if (now - since_ >= kSayAfter) {
                    std::cerr << "orvix: still opening " << Visible(what_) << "...\n";
                    said_ = true;
                } else {
                    wake = since_ + kSayAfter;
                }
            }
        }
        if (deadline_) {
            if (now >= *deadline_) {
                std::string what;
                {
                    // Copied out so that the hook runs without the mutex held.
                    std::lock_guard lock(mutex_);
                    what = what_;
                }
                onEnd_(exits::kTimeout, "--timeout passed while opening " + Visible(what));
                ::_exit(exits::kTimeout);
            }
            wake = std::min(wake, *deadline_);
        }
        // Rounded up: 0.4 ms left becomes 1 ms, where 0 would make the loop spin until the time
        // came.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {signalFd_, POLLIN, 0}};
        const int ready = ::poll(fds, signalFd_ >= 0 ? 2 : 1, int(std::max<int64_t>(0, wait.count())));
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        // Looked at before the signal, so one that arrives together with the stop stays pending
        // for the next reader.
        if (fds[0].revents != 0)
            return;
        signalfd_siginfo info{};
        if (fds[1].revents != 0 && ::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
            const int code = info.ssi_signo == SIGINT ? exits::kBreak : exits::Signalled(int(info.ssi_signo));
            onEnd_(code, std::string(strsignal(int(info.ssi_signo))) + " while opening");
            ::_exit(code);
        }
    }
}

} // namespace orvix
