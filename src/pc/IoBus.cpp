#include "pc/IoBus.h"

#include <algorithm>
#include <stdexcept>

namespace orvix {

IoBus::IoBus() = default;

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
    handlers_.fill(Handler{});
    table_.fill(0);
    std::size_t used = 1;
    // Oldest first, so that a later claim overwrites an earlier one.
    for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) {
        const auto begin = handlers_.begin() + 1, end = handlers_.begin() + std::ptrdiff_t(used);
        auto slot = std::find_if(begin, end, [&](const Handler& h) { return h.device == r->handler.device; });
        if (slot == end) {
            if (used == handlers_.size())
                throw std::length_error("IoBus: too many devices");
            *slot = r->handler;
            ++used;
        }
        const auto index = uint8_t(slot - handlers_.begin());
        for (uint32_t port = r->first; port <= r->last; ++port)
            table_[port] = index;
    }
}

} // namespace orvix
