/*
 * Keeps the claims in a list and rebuilds the port table from it on each attach or detach, so
 * removing a device uncovers an older claim beneath it.
 */
#include "pc/IoBus.h"

#include <algorithm>

namespace orvix {

void IoBus::Attach(uint16_t first, uint16_t last, IoDevice& device)
{
    ranges_.insert(ranges_.begin(), Range{first, last, &device});
    Rebuild();
}

void IoBus::Detach(IoDevice& device)
{
    std::erase_if(ranges_, [&](const Range& r) { return r.device == &device; });
    Rebuild();
}

void IoBus::Rebuild()
{
    devices_.assign(1, nullptr);
    std::fill(table_.begin(), table_.end(), uint8_t(0));
    // Oldest first, so that a later claim overwrites an earlier one.
    for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) {
        auto slot = std::find(devices_.begin(), devices_.end(), r->device);
        if (slot == devices_.end()) {
            devices_.push_back(r->device);
            slot = devices_.end() - 1;
        }
        const auto index = uint8_t(slot - devices_.begin());
        // The counter is wider than a port: a 16-bit one would wrap from FFFFh to 0 and never end
        // a range that reaches the last port.
        for (uint32_t port = r->first; port <= r->last; ++port)
            table_[port] = index;
    }
}

} // namespace orvix
