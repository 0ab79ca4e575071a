/*
 * Keeps the list of claims and derives the port table from it. Each change to the list rebuilds
 * the whole table, so detaching a device uncovers older claims beneath it.
 */
#include "pc/IoBus.h"

#include <algorithm>
#include <stdexcept>

namespace orvix {

IoBus::IoBus()
{
    Rebuild();
}

void IoBus::Claim(const Range& range)
{
    ranges_.insert(ranges_.begin(), range);
    Rebuild();
}

void IoBus::Detach(IoDevice& device)
{
    std::erase_if(ranges_, [&](const Range& r) { return r.handler.device == &device; });
    Rebuild();
}

void IoBus::Rebuild()
{
    devices_.fill(nullptr);
    ins_.fill(&NoIn);
    outs_.fill(&NoOut);
    tags_.fill(0);
    table_.fill(0);
    std::size_t used = 1;
    // Oldest first, so that a later claim overwrites an earlier one.
    for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) {
        const auto begin = devices_.begin() + 1, end = devices_.begin() + std::ptrdiff_t(used);
        // A device with several claims gets one slot, so the handler and tag of its oldest claim
        // serve all its ranges.
        auto slot = std::find(begin, end, r->handler.device);
        if (slot == end) {
            if (used == kSlots)
                throw std::length_error("IoBus: too many devices");
            devices_[used] = r->handler.device;
            ins_[used] = r->handler.in;
            outs_[used] = r->handler.out;
            tags_[used] = r->tag;
            ++used;
        }
        const auto index = uint8_t(slot - devices_.begin());
        // The counter is 32 bits wide: a 16-bit one would wrap and never end when last is FFFFh.
        for (uint32_t port = r->first; port <= r->last; ++port)
            table_[port] = index;
    }
}

} // namespace orvix
