#include "host/sources/RingSource.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace orvix {

RingSource::RingSource() : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), ring_(kRingBytes) {}

RingSource::~RingSource()
{
    Stop();
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

bool RingSource::WaitReading()
{
    reading_.wait(kNotYet);
    return reading_.load() == kReading;
}

void RingSource::Start(Inlet& inlet)
{
    inlet_ = &inlet;
    start_ = std::chrono::steady_clock::now();
    reader_ = std::thread([this] {
        Read();
        Reading(kNever);
    });
    pusher_ = std::thread([this] { Push(); });
}

void RingSource::Stop()
{
    stop_ = true;
    const uint64_t one = 1;
    if (stopFd_ >= 0)
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    ring_.Stop();
    if (inlet_)
        inlet_->Close();
    if (reader_.joinable())
        reader_.join();
    if (pusher_.joinable())
        pusher_.join();
    Reading(kNever);
    if (!stopped_) { // once: a later Stop (the destructor's) has nothing left to close
        stopped_ = true;
        Stopped();
    }
    CountLeftOver();
    inlet_ = nullptr; // a later Stop (the destructor's) must not touch a wire that may be gone
}

void RingSource::Reading(int state)
{
    int expected = kNotYet;
    if (reading_.compare_exchange_strong(expected, state))
        reading_.notify_all();
}

void RingSource::Push()
{
    Inlet& inlet = *inlet_;
    for (;;) {
        const AlsaRing::Piece piece = ring_.Peek(kPushBytes);
        if (piece.bytes.empty())
            return;
        // A piece's bytes carry one time: the sequencer stamps a message
        // as a whole, as JACK does, and a device's read is timed as one.
        if (!(piece.at ? inlet.Push(piece.bytes, SourceTime{*piece.at, {}}) : inlet.Push(piece.bytes)))
            return;
        ring_.Release(piece.bytes.size());
        released_ += piece.bytes.size();
    }
}

// Once both threads have ended: what never reached the program is left
// unread, the ring's bytes and those the wire still queues (unless the
// machine counted them). Of the piece being pushed when the wire closed,
// what the wire took is counted there, not twice.
void RingSource::CountLeftOver()
{
    if (counted_ || !inlet_)
        return;
    counted_ = true;
    const MidiWire& wire = inlet_->wire();
    const uint64_t queued = wire.queued();
    const uint64_t intoWire = wire.received() + wire.dropped() + queued;
    const uint64_t held = ring_.held();
    const uint64_t partial = std::min<uint64_t>(intoWire - std::min(intoWire, released_), held);
    unread_.fetch_add(held - partial + queued, std::memory_order_relaxed);
}

} // namespace orvix
