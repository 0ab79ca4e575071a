#pragma once
// What --in, --thru and --send-to name, told apart by its prefix in one
// place: the kind, and what follows "kind:". Each reader then takes the
// kinds it can use and says what is wrong with the rest.

#include <optional>
#include <string>
#include <string_view>

namespace orvix {

enum class EndpointKind { Demo, Hex, Raw, Smf, Serial, RawMidi, Alsa, Jack };

struct Endpoint {
    EndpointKind kind = EndpointKind::Demo;
    // After "kind:": the bytes, path, device[@baud] or name; for alsa and
    // jack the port, which may be left out ("jack") or empty ("jack:").
    std::string rest;
    bool hasRest = false;
};

// The kind `text` names; none when its prefix names none ("demo" stands
// alone, "alsa" and "jack" alone or with ":PORT", the others need ":").
std::optional<Endpoint> ParseEndpoint(std::string_view text);

} // namespace orvix
