#pragma once
// Which port a PORT given with --in jack:PORT or --in alsa:PORT means: a
// number as --list shows it, or a name or any part of one, case-insensitive.
// A name that matches one port whole wins over names it is only a part of.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

struct PortSystem {
    std::string_view prefix; // as --in and --list write it: "jack", "alsa"
    std::string_view title;  // in messages: "JACK", "ALSA"
    std::string_view use;    // what is done with a port: "listen to", "send to"
};

struct PortEntry {
    std::string name;    // what a PORT is matched against ("client:port")
    std::string address; // also taken when given whole (ALSA's "24:0"); may be empty
};

// The line --list prints for the port at `index` (0-based):
// "jack:1  system:midi_capture_1".
std::string PortLine(const PortSystem& system, std::size_t index, const PortEntry& port);

// The index of the one port that `wanted` names; otherwise empty, with a
// message in `error` that lists the ports it could mean, one a line.
std::optional<std::size_t> MatchPort(const PortSystem& system, const std::vector<PortEntry>& ports,
                                     std::string_view wanted, std::string& error);

} // namespace orvix
