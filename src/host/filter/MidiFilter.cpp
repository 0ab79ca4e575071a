/*
 * Settles pass or leave out for each status byte once, then rewrites each push into a fixed
 * buffer, with one framer reading the source and another following what was emitted.
 */
#include "host/filter/MidiFilter.h"

namespace orvix {

MidiFilter::MidiFilter(const FilterSettings& settings)
{
    for (unsigned status = 0x80; status <= 0xFF; ++status)
        passes_[status - 0x80] = settings.Passes(uint8_t(status));
}

void MidiFilter::Emit(uint8_t byte)
{
    card_.Feed(byte);
    out_[used_++] = byte;
}

std::span<const uint8_t> MidiFilter::Pass(std::span<const uint8_t> bytes)
{
    used_ = 0;
    uint64_t filtered = 0, restored = 0;
    for (const uint8_t byte : bytes) {
        const MidiFramed framed = source_.Feed(byte);
        bool pass = false;
        switch (framed.role) {
        case MidiRole::RealTime: pass = passes_[byte - 0x80]; break;
        case MidiRole::Status:
            // Outlives the call, so a message split between two pushes keeps its verdict.
            keep_ = passes_[byte - 0x80];
            pass = keep_;
            break;
        case MidiRole::Data:
            if (framed.starts) {
                keep_ = passes_[framed.status - 0x80];
                if (keep_ && !card_.RunsOn(framed.status)) {
                    Emit(framed.status);
                    ++restored;
                }
            }
            pass = keep_;
            break;
        case MidiRole::SysexData:
        case MidiRole::SysexEnd: pass = keep_; break;
        case MidiRole::Stray:
            keep_ = false;
            // With F6h left out after 90 3C 40, a following 3C is stray at the source, but card_
            // still has 90h in force and would start a note, so it is withheld.
            pass = (byte < 0x80 || passes_[byte - 0x80]) && card_.WouldStray(byte);
            break;
        }
        if (pass)
            Emit(byte);
        else
            ++filtered;
    }
    if (filtered)
        filtered_.fetch_add(filtered, std::memory_order_relaxed);
    if (restored)
        restored_.fetch_add(restored, std::memory_order_relaxed);
    // A view of out_, which the next Pass overwrites.
    return {out_.data(), used_};
}

} // namespace orvix
