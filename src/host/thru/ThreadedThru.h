#pragma once
// A thru whose sender is a thread of its own: it sends what the ring holds
// as the target takes it, waits (without spinning) while the target is
// full or the ring is empty, and, while the target is away, drops what
// comes and tries every quarter second to reach it again (less often
// while it fails again as soon as it is back).

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include "host/thru/Thru.h"

namespace orvix {

class ThreadedThru : public Thru {
public:
    // How long Finish goes on sending what the ring still holds.
    static constexpr std::chrono::milliseconds kFinalSend{100};
    // How often an absent target is tried; up to the longest while it
    // fails again as soon as it is back.
    static constexpr std::chrono::milliseconds kRetry{250};
    static constexpr std::chrono::milliseconds kLongestRetry{4000};

    ThreadedThru(std::string label, std::size_t ringBytes);
    ~ThreadedThru() override;

    void Finish() override;

protected:
    struct Sent {
        std::size_t taken = 0; // bytes the target took
        std::size_t lost = 0;  // of those, bytes it refused for good (dropped)
        int waitFd = -1;       // took fewer: wait for this to take more (-1: retry soon)
        bool failed = false;   // the target is away, for `why`
        std::string why;
    };

    // After the target is open: starts the thread. A derived class must
    // call Finish in its destructor, before its own members go.
    void StartSender();

    // --- On the sender's thread ---
    // Sends what the target takes of `bytes` now.
    virtual Sent Send(std::span<const uint8_t> bytes) = 0;
    // --- On the thread that calls Finish ---
    // How long Finish goes on sending what the ring holds (`held` bytes).
    virtual std::chrono::milliseconds FinalSend(std::size_t /*held*/) const { return kFinalSend; }
    // While the target is away: true when it can be reached again.
    virtual bool Reach() { return false; }

private:
    void Wake() override;
    void Loop();
    // Waits for a wake-up, for `fd` to take bytes (-1: none), or the time.
    void WaitFor(int fd, std::chrono::milliseconds most);

    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> finishing_{false};
    std::atomic<std::chrono::steady_clock::rep> sendUntil_{0};
    bool finished_ = false;
};

} // namespace orvix
