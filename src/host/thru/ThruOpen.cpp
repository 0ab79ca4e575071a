/*
 * Hands a parsed target to the opener for its kind, raw and serial sharing one, and passes the
 * opener's result and `error` on untouched.
 */
#include "host/thru/AlsaThru.h"
#include "host/thru/FdThru.h"
#include "host/thru/JackThru.h"
#include "host/thru/Thru.h"

namespace orvix {

std::unique_ptr<Thru> OpenThru(const ThruTarget& target, std::string& error)
{
    switch (target.kind) {
    case ThruTarget::Kind::Jack: return OpenJackThru(target, error);
    case ThruTarget::Kind::Alsa: return OpenAlsaThru(target, error);
    case ThruTarget::Kind::Raw:
    case ThruTarget::Kind::Serial: return OpenFdThru(target, error);
    }
    return nullptr;
}

} // namespace orvix
