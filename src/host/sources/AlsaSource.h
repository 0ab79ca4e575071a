#pragma once
// --in alsa[:PORT]: MIDI from the ALSA sequencer. Without PORT, orvix's own
// port (client "orvix", port "in") that other programs connect to, connected
// also to every readable hardware port, there at the start or appearing
// later; with PORT, that one port (see PortMatch.h). A port that goes away
// is waited for, and connected again when a port of the same name comes
// back. Gated: what the sequencer delivers waits in the source's ring until
// the program takes it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ports/PortMatch.h"
#include "host/sources/Source.h"

namespace orvix {

inline constexpr PortSystem kAlsaPorts{"alsa", "ALSA", "listen to"};

// Null with the reason in `error` when there is no sequencer or PORT names
// no one port.
std::unique_ptr<Source> MakeAlsaSource(const std::optional<std::string>& port, std::string& error);

// The ports --in alsa:PORT can listen to; empty with the reason in `error`
// when there is no sequencer.
std::optional<std::vector<PortEntry>> ListAlsaPorts(std::string& error);

} // namespace orvix
