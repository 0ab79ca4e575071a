/*
 * Finds the table row whose prefix and form fit the text, and returns its kind with whatever
 * follows the first colon.
 */
#include "host/ports/Endpoint.h"

#include <array>

namespace orvix {

namespace {

struct Prefix {
    std::string_view name;
    EndpointKind kind;
    bool alone;    // may stand without ":..."
    bool withRest; // may have ":..."
};

constexpr std::array<Prefix, 8> kPrefixes{{
    {"demo", EndpointKind::Demo, true, false},
    {"hex", EndpointKind::Hex, false, true},
    {"raw", EndpointKind::Raw, false, true},
    {"smf", EndpointKind::Smf, false, true},
    {"serial", EndpointKind::Serial, false, true},
    {"rawmidi", EndpointKind::RawMidi, false, true},
    {"alsa", EndpointKind::Alsa, true, true},
    {"jack", EndpointKind::Jack, true, true},
}};

} // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text)
{
    for (const Prefix& prefix : kPrefixes) {
        if (text.substr(0, prefix.name.size()) != prefix.name)
            continue;
        // A matching prefix is not yet a hit: "rawmidi:x" also begins with "raw", but leaves
        // "midi:x", neither empty nor led by a colon, so the loop goes on to the longer name.
        const std::string_view after = text.substr(prefix.name.size());
        if (after.empty() && prefix.alone)
            return Endpoint{prefix.kind, {}, false};
        if (!after.empty() && after.front() == ':' && prefix.withRest)
            return Endpoint{prefix.kind, std::string(after.substr(1)), true};
    }
    return std::nullopt;
}

} // namespace orvix
