#pragma once
// The filter in front of the card, as a filter box would be: a stage on
// the card's wire (Inlet::SetStage) that leaves out the messages its
// settings name and passes the rest so that they keep their meaning to a
// receiver.
//
// Both sides are framed as a receiver frames them (MidiFramer): the source's
// stream, to know what each byte is, and what the card has been given, to
// know how the card will take the next byte. Hence:
//   - a message is passed or left out whole, decided by its status byte
//     (the one in force, under running status); a real-time byte left out
//     inside a message leaves that message whole;
//   - a message that came under running status is given its status byte
//     back when the card would not take it under that status. With every
//     decision made by status, the card always holds it (the message that
//     carried it passed, and whatever came between either passed too or
//     was real-time), so this is a check that keeps the rule whatever
//     decides; restored() counts the bytes it put back;
//   - a byte of no message (data with no status in force, an F7h that ends
//     no system exclusive) passes only where the card too would take it as
//     a byte of no message: after a left-out message it could otherwise
//     become part of one, or end a system exclusive that had been cut short.
// `filtered` counts the source's bytes left out; a status byte given back
// is not among them.
//
// Source thread only, except the counters. No allocation: the framers'
// state and one fixed buffer.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "host/filter/FilterSettings.h"
#include "host/framing/MidiFramer.h"
#include "host/inlet/InletTap.h"

namespace orvix {

class MidiFilter final : public InletStage {
public:
    explicit MidiFilter(const FilterSettings& settings);

    std::span<const uint8_t> Pass(std::span<const uint8_t> bytes) override;

    // Any thread.
    uint64_t filtered() const { return filtered_.load(std::memory_order_relaxed); }
    uint64_t restored() const { return restored_.load(std::memory_order_relaxed); }

private:
    void Emit(uint8_t byte);

    std::array<bool, 128> passes_{}; // by status byte, 80h-FFh
    MidiFramer source_;
    MidiFramer card_;
    bool keep_ = false; // the message under way passes
    // A status byte given back comes at most before each byte passed.
    std::array<uint8_t, 2 * kChunk> out_{};
    std::size_t used_ = 0;
    std::atomic<uint64_t> filtered_{0};
    std::atomic<uint64_t> restored_{0};
};

} // namespace orvix
