#include "host/thru/ThruTarget.h"

#include "host/Visible.h"
#include "host/sources/SerialSource.h"

namespace orvix {

namespace {

// "jack" or "jack:PORT" (and alsa): true when `text` is of that kind.
bool PortKind(const std::string& text, const std::string& kind, std::optional<std::string>& port)
{
    if (text == kind)
        return true;
    if (text.rfind(kind + ":", 0) != 0)
        return false;
    port = text.substr(kind.size() + 1);
    return true;
}

} // namespace

std::string ThruTarget::Label() const
{
    return option + " " + Visible(text);
}

bool ParseThruTarget(const std::string& text, ThruTarget& target, std::string& error)
{
    target = ThruTarget{};
    target.text = text;
    if (PortKind(text, "jack", target.port) || PortKind(text, "alsa", target.port)) {
        target.kind = text.rfind("jack", 0) == 0 ? ThruTarget::Kind::Jack : ThruTarget::Kind::Alsa;
        if (target.port && target.port->empty()) {
            error = "--thru " + Visible(text) + ": give a port after the colon, or none at all";
            return false;
        }
        return true;
    }
    if (text.rfind("raw:", 0) == 0) {
        target.kind = ThruTarget::Kind::Raw;
        target.device = text.substr(4);
        if (target.device.empty()) {
            error = "--thru raw: needs a device or FIFO (such as raw:/dev/midi1)";
            return false;
        }
        return true;
    }
    if (text.rfind("serial:", 0) == 0) {
        target.kind = ThruTarget::Kind::Serial;
        std::string why;
        if (!ParseSerialTarget(text.substr(7), target.device, target.baud, why)) {
            error = "--thru " + why;
            return false;
        }
        if (target.device.empty()) {
            error = "--thru serial: needs a device (such as serial:/dev/ttyUSB0)";
            return false;
        }
        return true;
    }
    error = "--thru: unknown target '" + Visible(text) +
            "' (jack[:PORT], alsa[:PORT], raw:DEVICE or serial:DEVICE[@BAUD])";
    return false;
}

} // namespace orvix
