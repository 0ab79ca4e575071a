#include "host/sources/AlsaRing.h"

#include <algorithm>

namespace orvix {

bool AlsaRing::Hold(std::span<const uint8_t> bytes)
{
    const uint64_t size = bytes_.size();
    while (!bytes.empty()) {
        std::unique_lock lock(mutex_);
        readerWaits_ = true;
        room_.wait(lock, [&] { return stopped_ || tail_ - head_ < size; });
        readerWaits_ = false;
        if (stopped_)
            return false;
        const std::size_t at = std::size_t(tail_ % size);
        const std::size_t n = std::min({bytes.size(), std::size_t(size - (tail_ - head_)), std::size_t(size - at)});
        std::copy_n(bytes.begin(), n, bytes_.begin() + std::ptrdiff_t(at));
        tail_ += n;
        bytes = bytes.subspan(n);
        const bool wake = pusherWaits_;
        lock.unlock();
        if (wake)
            data_.notify_one();
    }
    return true;
}

std::span<const uint8_t> AlsaRing::Peek(std::size_t most)
{
    std::unique_lock lock(mutex_);
    pusherWaits_ = true;
    data_.wait(lock, [&] { return stopped_ || tail_ != head_; });
    pusherWaits_ = false;
    if (stopped_)
        return {};
    // The reader writes only where nothing is held, so these bytes stay as
    // they are while the pusher hands them on without the lock.
    const std::size_t at = std::size_t(head_ % bytes_.size());
    const std::size_t n = std::min({most, std::size_t(tail_ - head_), bytes_.size() - at});
    return {bytes_.data() + at, n};
}

void AlsaRing::Release(std::size_t n)
{
    std::unique_lock lock(mutex_);
    head_ += std::min<uint64_t>(n, tail_ - head_);
    const bool wake = readerWaits_;
    lock.unlock();
    if (wake)
        room_.notify_one();
}

void AlsaRing::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
    data_.notify_all();
}

std::size_t AlsaRing::held() const
{
    std::lock_guard lock(mutex_);
    return std::size_t(tail_ - head_);
}

} // namespace orvix
