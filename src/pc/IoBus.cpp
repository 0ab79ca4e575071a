#include "pc/IoBus.h"

#include <algorithm>

namespace orvix {

void IoBus::Attach(uint16_t first, uint16_t last, IoDevice& device)
{
    ranges_.insert(ranges_.begin(), Range{first, last, &device});
}

void IoBus::Detach(IoDevice& device)
{
    std::erase_if(ranges_, [&](const Range& r) { return r.device == &device; });
}

IoDevice* IoBus::Find(uint16_t port) const
{
    for (const Range& r : ranges_)
        if (port >= r.first && port <= r.last)
            return r.device;
    return nullptr;
}

uint8_t IoBus::In(uint16_t port)
{
    IoDevice* device = Find(port);
    return device ? device->In(port) : 0xFF;
}

void IoBus::Out(uint16_t port, uint8_t value)
{
    if (IoDevice* device = Find(port))
        device->Out(port, value);
}

} // namespace orvix
