/*
 * Passes timed bytes from one reading thread to one pushing thread through a fixed ring, under one
 * mutex. Hold writes a header and its bytes at the tail; Peek reads the header and lends a view of
 * the bytes, and Release gives their room back. Positions are running counts that only grow and
 * are reduced modulo the storage size on access, so tail minus head is the room in use, headers
 * included.
 */
#include "host/sources/AlsaRing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvix {

namespace {
constexpr std::size_t kMostPiece = std::numeric_limits<uint32_t>::max();
} // namespace

// The floor is 13 bytes, a 12-byte header and one more; with less, Hold would wait for room that
// never comes.
AlsaRing::AlsaRing(std::size_t capacity) : bytes_(std::max(capacity, kHeaderBytes + 1)) {}

// The caller has made sure of the room. With 16 bytes of storage, 5 bytes at position 30 start at
// 14: two go there and three at the front.
void AlsaRing::CopyIn(uint64_t at, const uint8_t* from, std::size_t n)
{
    const std::size_t start = std::size_t(at % bytes_.size());
    const std::size_t first = std::min(n, bytes_.size() - start);
    std::memcpy(bytes_.data() + start, from, first);
    std::memcpy(bytes_.data(), from + first, n - first);
}

void AlsaRing::CopyOut(uint64_t at, uint8_t* to, std::size_t n) const
{
    const std::size_t start = std::size_t(at % bytes_.size());
    const std::size_t first = std::min(n, bytes_.size() - start);
    std::memcpy(to, bytes_.data() + start, first);
    std::memcpy(to + first, bytes_.data(), n - first);
}

bool AlsaRing::Hold(std::span<const uint8_t> bytes, std::optional<Clock::Duration> at)
{
    const int64_t stamp = at ? int64_t(at->count()) : kUntimed;
    const uint64_t size = bytes_.size();
    while (!bytes.empty()) {
        std::unique_lock lock(mutex_);
        // Bytes with the last piece's time join it while the pusher has not
        // read its header; else they need room for a header of their own.
        const auto joins = [&] {
            // Reading a header moves head_ past it, so a header at or after head_ is unread and
            // its size may still grow.
            return lastHeader_ && *lastHeader_ >= head_ && lastAt_ == stamp && lastSize_ < kMostPiece;
        };
        const auto free = [&] { return size - (tail_ - head_); };
        readerWaits_ = true;
        // Asked again at each wake, since the pusher may have begun the last piece meanwhile:
        // joining needs 1 free byte, a new piece 13.
        room_.wait(lock, [&] { return stopped_ || free() > (joins() ? 0 : kHeaderBytes); });
        readerWaits_ = false;
        if (stopped_)
            return false;
        std::size_t n = 0;
        if (joins()) {
            n = std::min({bytes.size(), std::size_t(free()), kMostPiece - lastSize_});
            lastSize_ += uint32_t(n);
            CopyIn(*lastHeader_ + sizeof stamp, reinterpret_cast<const uint8_t*>(&lastSize_), sizeof lastSize_);
        } else {
            // With 32 bytes of empty storage, 50 bytes give a first piece of 20, and the other 30
            // wait for the next rounds.
            n = std::min({bytes.size(), std::size_t(free()) - kHeaderBytes, kMostPiece});
            const uint32_t pieceSize = uint32_t(n);
            CopyIn(tail_, reinterpret_cast<const uint8_t*>(&stamp), sizeof stamp);
            CopyIn(tail_ + sizeof stamp, reinterpret_cast<const uint8_t*>(&pieceSize), sizeof pieceSize);
            lastHeader_ = tail_;
            lastAt_ = stamp;
            lastSize_ = pieceSize;
            tail_ += kHeaderBytes;
        }
        CopyIn(tail_, bytes.data(), n);
        tail_ += n;
        held_ += n;
        bytes = bytes.subspan(n);
        const bool wake = pusherWaits_;
        lock.unlock();
        if (wake)
            data_.notify_one();
    }
    return true;
}

AlsaRing::Piece AlsaRing::Peek(std::size_t most)
{
    std::unique_lock lock(mutex_);
    pusherWaits_ = true;
    data_.wait(lock, [&] { return stopped_ || held_ != 0; });
    pusherWaits_ = false;
    if (stopped_)
        return {};
    // Zero only once the last piece is wholly released, so head_ stands at a header; a Peek
    // repeated without Release starts at the same byte.
    if (pieceLeft_ == 0) {
        // The next piece: its header is read here, and its room is the
        // reader's again.
        uint32_t pieceSize = 0;
        CopyOut(head_, reinterpret_cast<uint8_t*>(&pieceAt_), sizeof pieceAt_);
        CopyOut(head_ + sizeof pieceAt_, reinterpret_cast<uint8_t*>(&pieceSize), sizeof pieceSize);
        head_ += kHeaderBytes;
        pieceLeft_ = pieceSize;
    }
    // The reader writes only where nothing is held, so these bytes stay as
    // they are while the pusher hands them on without the lock.
    const std::size_t at = std::size_t(head_ % bytes_.size());
    // A piece that crosses the end of the storage takes at least two Peeks, both with its time.
    const std::size_t n = std::min({most, pieceLeft_, bytes_.size() - at});
    Piece piece{{bytes_.data() + at, n}, std::nullopt};
    if (pieceAt_ != kUntimed)
        piece.at = Clock::Duration(pieceAt_);
    return piece;
}

void AlsaRing::Release(std::size_t n)
{
    std::unique_lock lock(mutex_);
    // Clamped to the current piece, so head_ cannot run into the next header.
    n = std::min(n, pieceLeft_);
    head_ += n;
    pieceLeft_ -= n;
    held_ -= n;
    const bool wake = readerWaits_;
    lock.unlock();
    if (wake)
        room_.notify_one();
}

void AlsaRing::Stop()
{
    {
        // Set under the lock, so that a waiter between its check and its sleep cannot miss the
        // wake.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    room_.notify_all();
    data_.notify_all();
}

std::size_t AlsaRing::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace orvix
