#include "pc/MidiWire.h"

#include <algorithm>

namespace orvix {

MidiWire::MidiWire(Waker& waker, Kind kind, std::size_t capacity)
    : waker_(waker), kind_(kind), queue_(capacity)
{
}

bool MidiWire::Push(std::span<const uint8_t> bytes)
{
    for (WireTap* tap : taps_)
        tap->Delivered(bytes);
    const std::size_t capacity = queue_.size();
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::unique_lock lock(mutex_);
        if (closed_)
            return false;
        if (count_ == capacity) {
            if (kind_ == Kind::Live) {
                dropped_ += bytes.size() - done;
                break;
            }
            // Wait until half the queue is free, so that source and card do
            // not hand the queue back and forth a byte at a time.
            sourceWaiting_ = true;
            space_.wait(lock, [&] { return count_ <= capacity / 2 || closed_; });
            sourceWaiting_ = false;
            if (closed_)
                return false;
        }
        const std::size_t n = std::min(capacity - count_, bytes.size() - done);
        for (std::size_t i = 0; i < n; ++i)
            queue_[(head_ + count_ + i) % capacity] = bytes[done + i];
        count_ += n;
        done += n;
        lock.unlock();
        waker_.Notify();
    }
    return !closed_;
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

bool MidiWire::Take(uint8_t& byte)
{
    if (count_.load(std::memory_order_acquire) == 0)
        return false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        byte = queue_[head_];
        head_ = (head_ + 1) % queue_.size();
        --count_;
        wake = sourceWaiting_ && count_ <= queue_.size() / 2;
    }
    ++received_;
    if (wake)
        space_.notify_one();
    return true;
}

void MidiWire::DropQueued()
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        dropped_ += count_;
        head_ = (head_ + count_) % queue_.size();
        count_ = 0;
        wake = sourceWaiting_;
    }
    if (wake)
        space_.notify_one();
}

} // namespace orvix
