#include "pc/MidiWire.h"

namespace orvix {

MidiWire::MidiWire(Waker& waker, Kind kind, std::size_t capacity)
    : waker_(waker), kind_(kind), queue_(capacity)
{
}

bool MidiWire::Push(std::span<const uint8_t> bytes)
{
    std::unique_lock lock(mutex_);
    for (uint8_t byte : bytes) {
        if (count_ == queue_.size()) {
            if (kind_ == Kind::Live) {
                ++dropped_;
                continue;
            }
            lock.unlock();
            waker_.Notify();
            lock.lock();
            space_.wait(lock, [&] { return count_ < queue_.size() || closed_; });
            if (closed_)
                return false;
        }
        queue_[(head_ + count_) % queue_.size()] = byte;
        ++count_;
    }
    lock.unlock();
    waker_.Notify();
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
    if (listening_ == listening)
        return;
    {
        std::lock_guard lock(mutex_);
        listening_ = listening;
    }
    space_.notify_all();
}

bool MidiWire::Take(uint8_t& byte)
{
    if (count_.load(std::memory_order_acquire) == 0)
        return false;
    if (kind_ == Kind::Gated) {
        if (!granted_)
            return false;
        granted_ = false;
    }
    {
        std::lock_guard lock(mutex_);
        byte = queue_[head_];
        head_ = (head_ + 1) % queue_.size();
        --count_;
    }
    ++received_;
    if (kind_ != Kind::Live)
        space_.notify_one();
    return true;
}

bool MidiWire::Drained() const
{
    return ended_ && count_ == 0;
}

} // namespace orvix
