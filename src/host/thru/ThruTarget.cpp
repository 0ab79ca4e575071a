/*
 * Turns the text of a --thru option into a ThruTarget without opening anything. ParseEndpoint
 * splits the kind from the rest, then each kind checks its own rest, and the first failure returns
 * false with a reason. On false the target may be partly filled, so its fields count only after
 * true.
 */
#include "host/thru/ThruTarget.h"

#include "host/Visible.h"
#include "host/ports/Endpoint.h"
#include "host/sources/SerialSource.h"

namespace orvix {

std::string ThruTarget::Label() const
{
    return option + " " + Visible(text);
}

bool ParseThruTarget(const std::string& text, ThruTarget& target, std::string& error)
{
    // Drops whatever an earlier parse left, `option` included, so a caller with another option
    // name has to set it afterwards.
    target = ThruTarget{};
    target.text = text;
    const std::optional<Endpoint> endpoint = ParseEndpoint(text);
    if (endpoint && (endpoint->kind == EndpointKind::Jack || endpoint->kind == EndpointKind::Alsa)) {
        target.kind = endpoint->kind == EndpointKind::Jack ? ThruTarget::Kind::Jack : ThruTarget::Kind::Alsa;
        // A bare "jack" leaves `port` unset (own port only), while "jack:" sets it to an empty
        // string, which is refused below.
        if (endpoint->hasRest)
            target.port = endpoint->rest;
        if (target.port && target.port->empty()) {
            error = "--thru " + Visible(text) + ": give a port after the colon, or none at all";
            return false;
        }
        return true;
    }
    if (endpoint && endpoint->kind == EndpointKind::Raw) {
        target.kind = ThruTarget::Kind::Raw;
        target.device = endpoint->rest;
        if (target.device.empty()) {
            error = "--thru raw: needs a device or FIFO (such as raw:/dev/midi1)";
            return false;
        }
        return true;
    }
    if (endpoint && endpoint->kind == EndpointKind::Serial) {
        target.kind = ThruTarget::Kind::Serial;
        std::string why;
        if (!ParseSerialTarget(endpoint->rest, target.device, target.baud, why)) {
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
