#pragma once
// --thru TARGET: every byte the source delivers goes out unchanged as it
// arrives, so that orvix can sit between a keyboard and a synth. A Thru is
// a wire tap: on the source's thread it copies the bytes into a bounded
// lock-free ring, and a sender of its own (a writer thread, or JACK's
// process callback) sends them on. It never makes the source wait: what
// does not fit in the ring, or comes while the target is away, is dropped
// and counted, and the bytes after a gap go out only from the next status
// byte on (real-time bytes at any time), so that the far side never reads
// data bytes under a status they do not belong to.
//
// What goes wrong (a write that fails, a target that goes away or comes
// back) is posted as notices: the terminal's line shows the latest while
// the thru is down, and the host prints them all at exit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/sources/SourceNotices.h"
#include "host/thru/ThruRing.h"
#include "host/thru/ThruTarget.h"
#include "host/thru/ThruTimes.h"
#include "host/inlet/InletTap.h"

namespace orvix {

class Thru : public InletTap {
public:
    // Room for a burst: a JACK period's messages, a 16 KB sysex and more,
    // while the target is slower than the source.
    static constexpr std::size_t kRingBytes = 1 << 18;

    Thru(std::string label, std::size_t ringBytes);
    ~Thru() override = default;
    Thru(const Thru&) = delete;
    Thru& operator=(const Thru&) = delete;

    // Before the source starts, for a source whose times are real time
    // (not a replay at max): a sender that can (JACK's) sends each message
    // at its source time, one period late, instead of as soon as it can.
    // `zero` is when the source's timeline starts.
    void KeepTimes(std::chrono::steady_clock::time_point zero);

    // On the inlet's thread; never block.
    void Delivered(std::span<const uint8_t> bytes) override { Take(bytes, nullptr); }
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) override { Take(bytes, &time); }

    // Sends what is left, as far as the target takes it at once, and stops
    // the sender (once). The counters are final after it.
    virtual void Finish() = 0;
    // Before Finish: the run ends at someone's word (a key, a signal, the
    // timeout), so what is left goes out only for the short final moment,
    // however slow the target's pace.
    void Hurry() { hurry_ = true; }

    bool hurried() const { return hurry_; }

    // --- Any thread ---
    const std::string& label() const { return label_; } // "--thru raw:/dev/midi1"
    uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    SourceNotices& notices() { return notices_; }
    // What is wrong now (the latest notice while the thru is down); empty
    // when nothing is.
    std::string Failure() const;
    // What the terminal's line says of the thru: its latest notice while
    // it is down, else the bytes dropped so far ("thru: 67 dropped");
    // empty when all is well.
    std::string LineText() const;
    // What the host prints at exit, one message a line.
    std::vector<std::string> ExitMessages() const;

protected:
    // The sender's side.
    ThruRing& ring() { return ring_; }
    // After KeepTimes: the source's times of the ring's bytes, and when
    // its timeline starts; else null.
    // (The sender may already run: it sees them once published.)
    ThruTimes* times() { return times_.load(std::memory_order_acquire); }
    std::chrono::steady_clock::time_point sourceZero() const { return sourceZero_; }
    // The sender sends at times (KeepTimes keeps them only then).
    virtual bool SendsAtTimes() const { return false; }
    void CountSent(uint64_t n) { sent_.fetch_add(n, std::memory_order_relaxed); }
    void CountDropped(uint64_t n) { dropped_.fetch_add(n, std::memory_order_relaxed); }
    // The target is away (true) or back (false): while away, what the
    // source delivers is dropped; the sender discards what the ring holds.
    void SetAway(bool away) { away_.store(away, std::memory_order_release); }
    bool away() const { return away_.load(std::memory_order_acquire); }
    // The sender's: drops what the ring holds (the target is away). Sending
    // then resumes only at a status byte.
    void DropHeld();
    // The sender's: what it may send now, from the front of the ring. After
    // a gap, data bytes and F7h up to the next status byte are dropped here
    // (a source that wrote them before it saw the gap could not tell), and
    // a real-time byte meanwhile comes alone: it goes out, but sending
    // resumes only at a channel or system status byte.
    std::span<const uint8_t> Sendable();
    // On the source's thread: bytes went into a ring the sender had drained.
    virtual void Wake() {}
    // Once finished: of the bytes dropped, those the target could never
    // carry (said by notices of their own).
    virtual uint64_t uncarried() const { return 0; }

private:
    void Take(std::span<const uint8_t> bytes, const SourceTime* time);
    // Bytes from `bytes[index]` on go into the ring now.
    void MarkTime(const SourceTime* time, std::size_t index);

    bool hurry_ = false;
    const std::string label_;
    ThruRing ring_;
    std::unique_ptr<ThruTimes> keptTimes_;
    std::chrono::steady_clock::time_point sourceZero_{}; // set before times_ is published
    std::atomic<ThruTimes*> times_{nullptr};
    SourceNotices notices_;
    // Producer only: after a gap, bytes wait for a status byte.
    bool resync_ = false;
    // Sender only: the same after the sender's own gap.
    bool senderResync_ = false;
    std::atomic<bool> away_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<uint64_t> dropped_{0};
};

// Opens the target (a FIFO's open waits for its reader) and starts its
// sender; null with a one-line reason in `error`.
std::unique_ptr<Thru> OpenThru(const ThruTarget& target, std::string& error);

} // namespace orvix
