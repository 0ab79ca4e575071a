#pragma once
// An --in, parsed once as the command line is read: its kind and what that
// kind reads. What only opening can tell (a file that is not there, a port
// no client has) is left to the source.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/ports/Endpoint.h"

namespace orvix {

struct InputPlan {
    std::string text; // as --in gives it, for messages
    EndpointKind kind = EndpointKind::Demo;
    std::vector<uint8_t> bytes;      // hex: the bytes
    std::string path;                // raw, smf: the path; serial: the device; rawmidi: as PORT, or C,D
    unsigned baud = 0;               // serial: the line's rate
    std::optional<std::string> port; // alsa, jack: the port (may be empty); none: orvix's own
};

// Parses `text`; none with the one-line reason in `error` when it names no
// source or the kind cannot read what follows its prefix.
std::optional<InputPlan> ParseInputPlan(const std::string& text, std::string& error);

// The first input as --in gave it; empty when there is none.
std::string FirstInputText(const std::vector<InputPlan>& inputs);

// The file an input reads (raw, smf, serial), "-" for standard input;
// empty for the others.
std::string InputPathOf(const InputPlan& input);

} // namespace orvix
