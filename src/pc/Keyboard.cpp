/*
 * Typed keys pass through a locked inlet into a ring that only the CPU side touches.
 */
#include "pc/Keyboard.h"

namespace orvix {

void Keyboard::Type(uint16_t key)
{
    {
        std::lock_guard lock(mutex_);
        inlet_.push_back(key);
        inletFilled_ = true;
    }
    waker_.Notify();
}

void Keyboard::Break()
{
    // Set before the key word can be seen by the CPU side.
    breakFlag_ = true;
    Type(keys::kCtrlBreak);
}

void Keyboard::Collect()
{
    if (!inletFilled_.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(mutex_);
    // Equal indices mean empty, so one slot stays free: 63 keys fit, the rest wait in the inlet.
    while (!inlet_.empty() && ((tail_ + 1) % buffer_.size()) != head_) {
        buffer_[tail_] = inlet_.front();
        tail_ = unsigned((tail_ + 1) % buffer_.size());
        inlet_.pop_front();
    }
    inletFilled_ = !inlet_.empty();
}

uint16_t Keyboard::Peek()
{
    return buffer_[head_];
}

uint16_t Keyboard::Take()
{
    const uint16_t key = buffer_[head_];
    head_ = unsigned((head_ + 1) % buffer_.size());
    return key;
}

void Keyboard::Clear()
{
    Collect();
    head_ = tail_;
}

} // namespace orvix
