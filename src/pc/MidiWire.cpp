#include "pc/MidiWire.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvix {

MidiWire::MidiWire(Waker& waker, Kind kind, std::size_t capacity)
    : waker_(waker), kind_(kind), queue_(std::bit_ceil(capacity)), mask_(queue_.size() - 1), half_(queue_.size() / 2)
{
}

void MidiWire::KeepSourceTimes()
{
    times_.assign(2 * queue_.size(), kNoTime);
    timesMask_ = times_.size() - 1;
}

bool MidiWire::Push(std::span<const uint8_t> bytes)
{
    return Queue(bytes, nullptr);
}

bool MidiWire::Push(std::span<const uint8_t> bytes, const SourceTime& time)
{
    return Queue(bytes, &time);
}

bool MidiWire::TryPush(std::span<const uint8_t> bytes, const SourceTime* time)
{
    if (closed_ || room() < bytes.size())
        return false;
    return Queue(bytes, time);
}

bool MidiWire::Queue(std::span<const uint8_t> bytes, const SourceTime* time)
{
    const uint64_t capacity = queue_.size();
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (closed_)
            return false;
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        // The head as last read is behind the real one, so the room it
        // gives is there; the CPU side's line is read again only when that
        // room is too small for the rest.
        uint64_t room = capacity - (tail - seenHead_);
        if (room < bytes.size() - done) {
            seenHead_ = head_.load(std::memory_order_acquire);
            room = capacity - (tail - seenHead_);
        }
        if (room == 0) {
            if (kind_ == Kind::Live) {
                dropped_ += bytes.size() - done;
                break;
            }
            // Wait until half the queue is free, so that source and card do
            // not hand the queue back and forth a byte at a time.
            std::unique_lock lock(mutex_);
            sourceWaiting_.store(true, std::memory_order_seq_cst);
            space_.wait(lock, [&] {
                return tail - head_.load(std::memory_order_seq_cst) <= capacity / 2 || closed_;
            });
            sourceWaiting_.store(false, std::memory_order_relaxed);
            if (closed_)
                return false;
            seenHead_ = head_.load(std::memory_order_acquire);
            room = capacity - (tail - seenHead_);
        }
        const std::size_t n = std::size_t(std::min<uint64_t>(room, bytes.size() - done));
        // At most two copies: up to the queue's end, and on from its start.
        const std::size_t at = std::size_t(tail & mask_);
        const std::size_t first = std::min<std::size_t>(n, queue_.size() - at);
        std::memcpy(queue_.data() + at, bytes.data() + done, first);
        std::memcpy(queue_.data(), bytes.data() + done + first, n - first);
        // The times before the bytes: the CPU side reads a byte's time only
        // after it has taken the byte.
        if (!times_.empty()) {
            for (std::size_t i = 0; i < n; ++i)
                times_[(tail + i) & timesMask_] = time ? time->OfByte(done + i) : kNoTime;
        }
        tail_.store(tail + n, std::memory_order_release);
        done += n;
        waker_.Notify();
    }
    return !closed_;
}

void MidiWire::WakeSource()
{
    const uint64_t used = tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed);
    if (used > queue_.size() / 2)
        return;
    {
        std::lock_guard lock(mutex_);
        // The source sets the flag and clears it again inside its hold of
        // the lock, and sleeps in between: set here, it sleeps, and its
        // tail is the one read. Cleared once it is woken, so that the takes
        // until it runs again do not wake it again.
        if (!sourceWaiting_.load(std::memory_order_relaxed) ||
            tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed) > queue_.size() / 2)
            return;
        sourceWaiting_.store(false, std::memory_order_relaxed);
    }
    space_.notify_all();
}

void MidiWire::End()
{
    ended_ = true;
    waker_.Notify();
}

bool MidiWire::WaitListening()
{
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return listening_ || closed_; });
    return !closed_;
}

void MidiWire::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    space_.notify_all();
}

void MidiWire::SetListening(bool listening)
{
    {
        std::lock_guard lock(mutex_);
        if (listening_ == listening)
            return;
        listening_ = listening;
    }
    space_.notify_all();
}

void MidiWire::DropQueued(DropCause cause)
{
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    (cause == DropCause::Live ? dropped_ : unread_) += tail - head_.load(std::memory_order_relaxed);
    seenTail_ = tail;
    head_.store(tail, std::memory_order_seq_cst);
    if (sourceWaiting_.load(std::memory_order_seq_cst))
        WakeSource();
}

} // namespace orvix
