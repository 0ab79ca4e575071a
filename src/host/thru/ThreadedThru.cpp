#include "host/thru/ThreadedThru.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orvix {

namespace {

// The longest the sender sleeps with nothing to do: a bound nothing relies on.
constexpr std::chrono::milliseconds kIdle{1000};

} // namespace

ThreadedThru::ThreadedThru(std::string label, std::size_t ringBytes) : Thru(std::move(label), ringBytes)
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        throw std::runtime_error("cannot make an eventfd");
}

ThreadedThru::~ThreadedThru()
{
    Finish();
    ::close(wakeFd_);
}

void ThreadedThru::StartSender()
{
    thread_ = std::thread([this] { Loop(); });
}

void ThreadedThru::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    const std::chrono::milliseconds finalSend = hurried() ? kFinalSend : FinalSend(ring().size());
    sendUntil_ = (std::chrono::steady_clock::now() + finalSend).time_since_epoch().count();
    finishing_ = true;
    Wake();
    if (thread_.joinable())
        thread_.join();
    // Whatever the target did not take in time is lost.
    CountDropped(ring().Discard());
}

void ThreadedThru::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ThreadedThru::WaitFor(int fd, std::chrono::milliseconds most)
{
    pollfd p[2] = {{wakeFd_, POLLIN, 0}, {fd, POLLOUT, 0}};
    if (::poll(p, fd >= 0 ? 2 : 1, int(most.count())) > 0 && (p[0].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
}

void ThreadedThru::Loop()
{
    using Steady = std::chrono::steady_clock;
    std::chrono::milliseconds retry = kRetry;
    Steady::time_point backAt{};
    for (;;) {
        const bool finishing = finishing_.load();
        if (finishing && Steady::now().time_since_epoch().count() >= sendUntil_.load())
            return;
        if (away()) {
            DropHeld();
            if (finishing)
                return;
            WaitFor(-1, retry);
            if (!finishing_ && Reach()) {
                SetAway(false);
                backAt = Steady::now();
                notices().Post(SourceState::Connected, label() + ": the target is back");
            }
            continue;
        }
        const std::span<const uint8_t> bytes = Sendable();
        if (bytes.empty()) {
            if (finishing)
                return;
            WaitFor(-1, kIdle);
            continue;
        }
        const Sent sent = Send(bytes);
        ring().Consume(sent.taken);
        CountSent(sent.taken - sent.lost);
        CountDropped(sent.lost);
        if (sent.failed) {
            // A target that fails again as soon as it is back is tried
            // less and less often.
            retry = Steady::now() - backAt < kLongestRetry ? std::min(retry * 2, kLongestRetry) : kRetry;
            SetAway(true);
            notices().Post(SourceState::Gone, label() + ": " + sent.why + "; waiting for it to come back");
        } else if (sent.taken < bytes.size()) {
            // Full: wait until it takes more, a short while at most, so
            // that the end of the run is seen.
            WaitFor(sent.waitFd, std::chrono::milliseconds(sent.waitFd >= 0 ? 50 : 5));
        }
    }
}

} // namespace orvix
