#pragma once
// The source's times of the bytes in a thru's ring, for a sender that
// sends each message at its own time (JACK's): the producer marks the ring
// position where bytes with one time (and one spacing) start; the consumer
// asks the time of a position. A bounded single-producer, single-consumer
// ring of marks without locks, allocated once. When it is full a mark is
// left out: its bytes keep the time of the mark before them, so that they
// go out at once rather than never.

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/Clock.h"
#include "pc/MidiWire.h"

namespace orvix {

class ThruTimes {
public:
    // The capacity is rounded up to a power of two.
    explicit ThruTimes(std::size_t marks) : marks_(std::bit_ceil(marks)), mask_(marks_.size() - 1) {}

    // --- Producer ---
    // The bytes from ring position `position` on came with `time`; none
    // for bytes without a time of their own.
    void Mark(uint64_t position, const SourceTime* time)
    {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == marks_.size())
            return;
        marks_[tail & mask_] = time ? Entry{position, time->at, time->perByte} : Entry{position, kNoTime, {}};
        tail_.store(tail + 1, std::memory_order_release);
    }

    // --- Consumer ---
    // The time of the byte at ring position `position`; positions are
    // asked in order. Empty when its bytes came without a time.
    std::optional<Clock::Duration> TimeOf(uint64_t position)
    {
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        uint64_t head = head_.load(std::memory_order_relaxed);
        // The latest mark at or before the position is the one in force.
        while (tail - head > 0 && marks_[head & mask_].position <= position) {
            current_ = marks_[head & mask_];
            ++head;
        }
        head_.store(head, std::memory_order_release);
        if (current_.at == kNoTime || current_.position > position)
            return std::nullopt;
        return current_.at + current_.perByte * int64_t(position - current_.position);
    }

private:
    static constexpr Clock::Duration kNoTime = Clock::Duration::min();
    struct Entry {
        uint64_t position = 0;
        Clock::Duration at = kNoTime;
        Clock::Duration perByte{};
    };
    std::vector<Entry> marks_;
    const uint64_t mask_;
    Entry current_; // consumer's: the mark in force
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
};

} // namespace orvix
