#include "host/info/HostLine.h"

#include "host/Visible.h"

namespace orvix {

std::string HostLine::Text() const
{
    const std::string latest = notices_.Latest();
    return latest.empty() ? std::string() : "orvix: " + Visible(latest);
}

} // namespace orvix
