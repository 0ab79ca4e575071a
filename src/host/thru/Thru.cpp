/*
 * Carries a source's bytes through a ring to a sender and keeps messages whole again after a loss.
 * Take fills the ring; Sendable shows what it holds, which the sender consumes itself. Each side
 * has its own resync flag, so neither touches the other's. Bytes lost on either side go into the
 * dropped count that LineText and ExitMessages report.
 */
#include "host/thru/Thru.h"

#include "host/Visible.h"

namespace orvix {

namespace {

// After a gap a byte may go out when it is real-time, or a status byte
// that starts a message (an F7h ends one that the gap has cut).
bool Resyncs(uint8_t byte)
{
    return byte >= 0x80 && byte != 0xF7;
}

// F8h to FFh may stand inside another message, so such a byte passes during a gap without ending
// it.
bool IsRealTime(uint8_t byte)
{
    return byte >= 0xF8;
}

} // namespace

Thru::Thru(std::string label, std::size_t ringBytes) : label_(std::move(label)), ring_(ringBytes) {}

void Thru::KeepTimes(std::chrono::steady_clock::time_point zero)
{
    if (!SendsAtTimes())
        return;
    // A mark for every few bytes: a ring full of short messages.
    keptTimes_ = std::make_unique<ThruTimes>(ring_.capacity() / 4);
    sourceZero_ = zero;
    // Stored last, with release: whoever acquires the pointer also sees sourceZero_.
    times_.store(keptTimes_.get(), std::memory_order_release);
}

void Thru::MarkTime(const SourceTime* time, std::size_t index)
{
    // Published before the source started: no order to keep here.
    ThruTimes* const times = times_.load(std::memory_order_relaxed);
    if (!times)
        return;
    if (!time) {
        times->Mark(ring_.tail(), nullptr);
        return;
    }
    const SourceTime at{time->OfByte(index), time->perByte};
    times->Mark(ring_.tail(), &at);
}

void Thru::Take(std::span<const uint8_t> bytes, const SourceTime* time)
{
    if (away()) {
        resync_ = true;
        CountDropped(bytes.size());
        return;
    }
    bool wake = false;
    std::size_t i = 0;
    uint64_t lost = 0;
    while (i < bytes.size()) {
        bool drained = false;
        if (!resync_) {
            MarkTime(time, i);
            i += ring_.Write(bytes.subspan(i), drained);
            wake = wake || drained;
            // The ring is full. With room for two bytes of 90 3C 40, the 40 is lost below, as are
            // data bytes up to the next status.
            if (i < bytes.size())
                resync_ = true;
            continue;
        }
        const uint8_t byte = bytes[i];
        if (Resyncs(byte))
            MarkTime(time, i);
        ++i;
        // A status byte that finds no room leaves resync_ set, so its data bytes don't go out
        // without it.
        if (Resyncs(byte) && ring_.Write({&byte, 1}, drained) == 1) {
            wake = wake || drained;
            if (!IsRealTime(byte))
                resync_ = false;
        } else {
            ++lost;
        }
    }
    if (lost > 0)
        CountDropped(lost);
    if (wake)
        Wake();
}

void Thru::DropHeld()
{
    CountDropped(ring_.Discard());
    // The discard may have cut a message whose remaining bytes are still to come.
    senderResync_ = true;
}

std::span<const uint8_t> Thru::Sendable()
{
    for (;;) {
        const std::span<const uint8_t> bytes = ring_.Readable();
        if (!senderResync_ || bytes.empty())
            return bytes;
        // Handed out alone, with the flag still set: the byte behind it is checked on the next
        // call.
        if (IsRealTime(bytes[0]))
            return bytes.first(1);
        if (Resyncs(bytes[0])) {
            senderResync_ = false;
            return bytes;
        }
        ring_.Consume(1);
        CountDropped(1);
    }
}

std::string Thru::Failure() const
{
    const SourceState state = notices_.state();
    return state == SourceState::Gone || state == SourceState::Failed ? Visible(notices_.Latest()) : std::string();
}

std::string Thru::LineText() const
{
    if (std::string failure = Failure(); !failure.empty())
        return failure;
    if (const uint64_t lost = dropped(); lost > 0)
        return "thru: " + std::to_string(lost) + " dropped"; // short: the line has 80 columns
    return {};
}

std::vector<std::string> Thru::ExitMessages() const
{
    std::vector<std::string> out;
    for (const std::string& notice : notices_.All())
        out.push_back(Visible(notice));
    // The uncarried bytes are in dropped() too, but have notices of their own; unsigned, so they
    // must not exceed it.
    if (const uint64_t lost = dropped() - uncarried(); lost > 0)
        out.push_back(label_ + ": " + std::to_string(lost) +
                      " bytes dropped (the target was away, or could not keep up with the source)");
    return out;
}

} // namespace orvix
