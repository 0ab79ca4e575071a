#pragma once
// What the sources that read a device into an AlsaRing share (the ALSA
// sequencer's, the raw MIDI device's): two threads, a reader that fills
// the ring and a pusher that hands its bytes to the inlet as the program
// takes them; stopping both; whether the reader reads yet (WaitReading);
// and, once stopped, what never reached the program, counted as left
// unread. Gated, with real times: the ring holds a dump of a few MB
// however slowly the program takes it, and each piece carries the time
// it was read at.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "host/sources/AlsaRing.h"
#include "host/sources/Source.h"

namespace orvix {

class RingSource : public Source {
public:
    // What the ring holds for the program.
    static constexpr std::size_t kRingBytes = 4 << 20;
    // The most the pusher hands the inlet at once.
    static constexpr std::size_t kPushBytes = 4096;

    RingSource();
    // A subclass calls Stop in its own destructor, while its reader's
    // state is still there.
    ~RingSource() override;

    Pacing pacing() const final { return {MidiWire::Kind::Gated, 0}; }
    bool realTimes() const final { return true; }
    uint64_t dropped() const final { return dropped_.load(std::memory_order_relaxed); }
    uint64_t leftUnread() const final { return unread_.load(std::memory_order_relaxed); }

    // Until the reader reads (or never will).
    bool WaitReading() final;
    void Start(Inlet& inlet) final;
    // Ends both threads' waits (the reader's poll through stopFd()), waits
    // for them, calls Stopped, then counts what is left over. Idempotent.
    void Stop() final;

protected:
    // The reader's thread; returns when stopped or when it cannot read on.
    // It says Reading(kReading) once it reads; however it ends, a wait for
    // that ends too.
    virtual void Read() = 0;
    // Once both threads have ended, before what is left is counted.
    virtual void Stopped() {}

    static constexpr int kReading = 1, kNever = 2;
    // Whether the reader reads: said once, for WaitReading.
    void Reading(int state);

    AlsaRing& ring() { return ring_; }
    Inlet& inlet() { return *inlet_; }
    // Readable once Stop began: for the reader's poll.
    int stopFd() const { return stopFd_; }
    bool stopping() const { return stop_.load(); }
    // Since Start, on the source's timeline.
    Clock::Duration SinceStart() const { return std::chrono::steady_clock::now() - start_; }
    std::chrono::steady_clock::time_point started() const { return start_; }
    void AddDropped(uint64_t n) { dropped_.fetch_add(n, std::memory_order_relaxed); }

private:
    static constexpr int kNotYet = 0;

    void Push();
    void CountLeftOver();

    int stopFd_;
    AlsaRing ring_;
    Inlet* inlet_ = nullptr;
    std::chrono::steady_clock::time_point start_{}; // the source's zero
    bool counted_ = false;
    bool stopped_ = false; // Stopped() has run
    uint64_t released_ = 0; // bytes the pusher has handed to the wire whole
    std::thread reader_;
    std::thread pusher_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> unread_{0}; // held when the run ended
    std::atomic<int> reading_{kNotYet};
};

} // namespace orvix
