#pragma once
// --in jack[:PORT]: MIDI from a JACK server. Without PORT, orvix's own input
// port (orvix:in) that other clients connect to, connected also to every
// physical MIDI capture port; with PORT, that one port (see PortMatch.h).
// A server that stops, or a port that goes away, is waited for: the run goes
// on, and orvix connects again when it comes back.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ports/PortMatch.h"
#include "host/sources/Source.h"

namespace orvix {

inline constexpr PortSystem kJackPorts{"jack", "JACK", "listen to"};

// Null with the reason in `error` when there is no server or PORT names no
// one port.
std::unique_ptr<Source> MakeJackSource(const std::optional<std::string>& port, std::string& error);

// The ports --in jack:PORT can listen to; empty with the reason in `error`
// when there is no server.
std::optional<std::vector<PortEntry>> ListJackPorts(std::string& error);

} // namespace orvix
