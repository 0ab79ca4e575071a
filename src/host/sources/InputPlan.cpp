/*
 * Turns one --in argument into an InputPlan. ParseEndpoint tells the kind and the rest of the
 * text, and the switch then checks that rest and stores it in the field the kind uses; a failure
 * on the way returns no plan. The two helpers at the end read finished plans.
 */
#include "host/sources/InputPlan.h"

#include "host/Visible.h"
#include "host/sources/HexSource.h"
#include "host/sources/SerialSource.h"

namespace orvix {

std::optional<InputPlan> ParseInputPlan(const std::string& text, std::string& error)
{
    const std::optional<Endpoint> endpoint = ParseEndpoint(text);
    if (!endpoint) {
        error = "--in: unknown source '" + Visible(text) +
                "' (demo, hex:BYTES, raw:PATH, smf:PATH, serial:DEVICE[@BAUD], rawmidi:DEVICE, alsa[:PORT] or "
                "jack[:PORT])";
        return std::nullopt;
    }
    InputPlan input;
    input.text = text;
    input.kind = endpoint->kind;
    // A file's path, which must be given.
    const auto path = [&](const char* missing) {
        input.path = endpoint->rest;
        if (input.path.empty())
            error = missing;
        return !input.path.empty();
    };
    switch (endpoint->kind) {
    case EndpointKind::Demo: break;
    case EndpointKind::Hex:
        if (!ParseHexBytes(endpoint->rest, input.bytes, error))
            return std::nullopt;
        break;
    case EndpointKind::Raw:
        if (!path("raw: source needs a path (or - for standard input)"))
            return std::nullopt;
        break;
    case EndpointKind::Smf:
        if (!path("smf: source needs the path of a MIDI file"))
            return std::nullopt;
        break;
    case EndpointKind::Serial:
        if (!ParseSerialTarget(endpoint->rest, input.path, input.baud, error))
            return std::nullopt;
        // A target can pass the parse and still name no device, so this is checked apart.
        if (input.path.empty()) {
            error = "serial: source needs a device (such as serial:/dev/ttyUSB0)";
            return std::nullopt;
        }
        break;
    // Unlike raw and smf, rawmidi accepts an empty rest and keeps it as an empty path.
    case EndpointKind::RawMidi: input.path = endpoint->rest; break;
    case EndpointKind::Alsa:
    case EndpointKind::Jack:
        // Keeps two cases apart: with hasRest the port is set, even to an empty string; without it
        // the port stays nullopt.
        if (endpoint->hasRest)
            input.port = endpoint->rest;
        break;
    }
    return input;
}

std::string FirstInputText(const std::vector<InputPlan>& inputs)
{
    return inputs.empty() ? std::string() : inputs.front().text;
}

std::string InputPathOf(const InputPlan& input)
{
    // A rawmidi plan gives an empty result although its path field may be filled, since that names
    // a port.
    switch (input.kind) {
    case EndpointKind::Raw:
    case EndpointKind::Smf:
    case EndpointKind::Serial: return input.path;
    default: return {};
    }
}

} // namespace orvix
