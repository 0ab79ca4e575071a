#pragma once
// --thru jack[:PORT]: orvix's own JACK output port (orvix:out; orvix-01:out
// and so on when the run's input is a JACK client of that name already),
// connected to PORT (a number, or a name or part of one, matched as --in
// jack:PORT is among the ports that take MIDI), or without PORT to every
// physical MIDI playback port. JACK's process callback sends each message
// whole. A PORT that goes away is waited for and connected again when it
// is back; a server that stops ends the thru, which is said.

#include <memory>
#include <string>

#include "host/thru/Thru.h"

namespace orvix {

// Null with the reason in `error` when there is no server or PORT names no
// one port.
std::unique_ptr<Thru> OpenJackThru(const ThruTarget& target, std::string& error);

} // namespace orvix
