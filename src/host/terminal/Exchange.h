#pragma once
// How screen snapshots pass from the CPU thread to the terminal thread.
//
// The terminal thread asks for a snapshot (Request); the CPU thread, at its
// next service call, copies the screen and reports it (Event::Snapshot).
// A copy is a few kilobytes, so the program never waits for the terminal.
//
// While the screen stands still the terminal thread dozes instead of asking
// sixty times a second: the CPU thread then asks, each time it is about to
// park in an idle wait (Parking), whether the screen differs from the last
// snapshot, reporting Event::Activity if so; so a change is reported as soon
// as the program has made it and waits for input again. A program that
// never waits is asked the same every kActivityCalls service calls (the
// machine makes one at every window while the terminal dozes). Idling, or
// bytes that change nothing on the screen (timing clocks), cost the
// terminal thread nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "host/ScreenSnapshot.h"

namespace orvix {

class SnapshotExchange {
public:
    enum class Event : uint8_t { Snapshot, Activity };
    static constexpr unsigned kActivityCalls = 128;

    // post is called on the CPU thread to report an event.
    explicit SnapshotExchange(std::function<void(Event)> post) : post_(std::move(post)) {}

    // CPU thread, at every service call: capture(snapshot) copies the screen;
    // changed() says whether it differs from the last copy.
    template <class Capture, class Changed>
    void Service(Capture&& capture, Changed&& changed)
    {
        if (dozing_.load(std::memory_order_acquire)) {
            const unsigned calls = activity_.load(std::memory_order_relaxed) + 1;
            activity_.store(calls, std::memory_order_relaxed);
            if (calls >= kActivityCalls) {
                activity_.store(0, std::memory_order_relaxed);
                if (changed())
                    Woke();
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
    // CPU thread, as it parks: while the terminal dozes, a change since the
    // last copy is reported.
    template <class Changed>
    void Parking(Changed&& changed)
    {
        if (dozing_.load(std::memory_order_acquire) && changed())
            Woke();
    }
    // The same for a screen that is taken to change with every call.
    template <class Capture>
    void Service(Capture&& capture)
    {
        Service(std::forward<Capture>(capture), [] { return true; });
    }

    // Terminal thread, while the CPU thread is held where it cannot call
    // Service (ParkingClock): the copy is made here; Take then has it.
    template <class Capture>
    void CaptureHere(Capture&& capture)
    {
        wanted_.store(false, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        capture(shared_);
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
    // The screen changed while the terminal dozed: it is told.
    void Woke()
    {
        activity_.store(0, std::memory_order_relaxed);
        dozing_.store(false, std::memory_order_relaxed);
        post_(Event::Activity);
    }

    std::function<void(Event)> post_;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> dozing_{false};
    std::atomic<unsigned> activity_{0};
    std::mutex mutex_;
    ScreenSnapshot shared_;
};

} // namespace orvix
