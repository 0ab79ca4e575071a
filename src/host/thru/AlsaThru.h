#pragma once
// --thru alsa[:PORT]: a sequencer output port of orvix's own (client
// orvix, port out), subscribed to PORT (a number, a name or part of one,
// or C:P, matched among the ports that take MIDI), or without PORT to
// every hardware port that takes MIDI. The thru's thread encodes the bytes
// (AlsaThruEncoder) and sends each event directly to the subscribers, at
// a MIDI cable's pace (AlsaThruPace).

#include <memory>
#include <string>

#include "host/thru/Thru.h"

namespace orvix {

// Null with the reason in `error` when there is no sequencer or PORT names
// no one port.
std::unique_ptr<Thru> OpenAlsaThru(const ThruTarget& target, std::string& error);

} // namespace orvix
