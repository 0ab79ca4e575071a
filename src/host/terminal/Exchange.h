#pragma once
// How screen snapshots pass from the CPU thread to the terminal thread.
//
// The terminal thread asks for a snapshot (Request); the CPU thread, at its
// next service call, copies the screen and reports it (Event::Snapshot).
// A copy is a few kilobytes, so the program never waits for the terminal.
//
// While the screen stands still the terminal thread dozes instead of asking
// sixty times a second: the CPU thread then counts its service calls and
// reports Event::Activity when it has made kActivityCalls of them. An idle
// machine makes a few calls each time it wakes from its idle wait; any byte
// or key makes it run at least Pacer::kIdleAfter key tests, each with a
// call, so activity is reported at once and idling costs nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "host/ScreenSnapshot.h"
#include "pc/Pacer.h"

namespace orvix {

class SnapshotExchange {
public:
    enum class Event : uint8_t { Snapshot, Activity };
    static constexpr unsigned kActivityCalls = 128;
    // A byte or a key must be reported as activity before the machine
    // blocks again.
    static_assert(kActivityCalls < Pacer::kIdleAfter);

    // post is called on the CPU thread to report an event.
    explicit SnapshotExchange(std::function<void(Event)> post) : post_(std::move(post)) {}

    // CPU thread, at every service call: capture(snapshot) copies the screen.
    template <class Capture>
    void Service(Capture&& capture)
    {
        if (dozing_.load(std::memory_order_acquire)) {
            const unsigned calls = activity_.load(std::memory_order_relaxed) + 1;
            activity_.store(calls, std::memory_order_relaxed);
            if (calls == kActivityCalls) {
                dozing_.store(false, std::memory_order_relaxed);
                post_(Event::Activity);
            }
        }
        if (!wanted_.load(std::memory_order_relaxed) || !wanted_.exchange(false, std::memory_order_acq_rel))
            return;
        {
            std::lock_guard lock(mutex_);
            capture(shared_);
        }
        post_(Event::Snapshot);
    }

    // Terminal thread.
    void Request() { wanted_.store(true, std::memory_order_release); }
    // The snapshot last reported (swapped in: no copy, no allocation).
    void Take(ScreenSnapshot& into)
    {
        std::lock_guard lock(mutex_);
        std::swap(into, shared_);
    }
    void Doze()
    {
        activity_.store(0, std::memory_order_relaxed);
        dozing_.store(true, std::memory_order_release);
    }
    void Wake() { dozing_.store(false, std::memory_order_relaxed); }
    bool dozing() const { return dozing_.load(std::memory_order_relaxed); }

private:
    std::function<void(Event)> post_;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> dozing_{false};
    std::atomic<unsigned> activity_{0};
    std::mutex mutex_;
    ScreenSnapshot shared_;
};

} // namespace orvix
