#pragma once
// A bounded single-producer, single-consumer byte ring without locks: the
// source's thread writes, the thru's sender (a writer thread, or JACK's
// process callback) reads. Neither side ever waits for the other; a write
// takes what fits.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvix {

class ThruRing {
public:
    // The capacity is rounded up to a power of two.
    explicit ThruRing(std::size_t capacity) : bytes_(std::bit_ceil(capacity)), mask_(bytes_.size() - 1) {}

    std::size_t capacity() const { return bytes_.size(); }

    // --- Producer ---
    // Copies as many of `bytes` as fit; how many. `wasDrained` tells
    // whether the consumer had taken everything before these bytes, so
    // that it may be waiting for them.
    std::size_t Write(std::span<const uint8_t> bytes, bool& wasDrained)
    {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t room = bytes_.size() - (tail - head_.load(std::memory_order_acquire));
        const std::size_t n = std::size_t(std::min<uint64_t>(room, bytes.size()));
        for (std::size_t i = 0; i < n; ++i)
            bytes_[(tail + i) & mask_] = bytes[i];
        // Sequentially consistent, with the consumer's head store, so that
        // either the producer sees the ring drained or the consumer sees
        // the new bytes: no wake-up is lost.
        tail_.store(tail + n, std::memory_order_seq_cst);
        wasDrained = n > 0 && head_.load(std::memory_order_seq_cst) == tail;
        return n;
    }

    // The position the next byte written takes (bytes written so far).
    uint64_t tail() const { return tail_.load(std::memory_order_relaxed); }

    // --- Consumer ---
    // The position of the oldest unread byte (bytes read so far).
    uint64_t head() const { return head_.load(std::memory_order_relaxed); }
    // The oldest unread bytes that lie in one piece (empty when none).
    std::span<const uint8_t> Readable() const
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_seq_cst);
        const std::size_t start = std::size_t(head & mask_);
        const std::size_t n = std::size_t(std::min<uint64_t>(tail - head, bytes_.size() - start));
        return {bytes_.data() + start, n};
    }
    void Consume(std::size_t n) { head_.store(head_.load(std::memory_order_relaxed) + n, std::memory_order_seq_cst); }
    // Throws away everything unread; how many bytes that was.
    std::size_t Discard()
    {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        head_.store(tail, std::memory_order_seq_cst);
        return std::size_t(tail - head);
    }

    // Any thread: bytes waiting.
    std::size_t size() const
    {
        return std::size_t(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
    }

private:
    std::vector<uint8_t> bytes_;
    const uint64_t mask_;
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
};

} // namespace orvix
