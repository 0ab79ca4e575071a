#pragma once
// The kernel's raw MIDI devices that send (a USB keyboard's card, a MIDI
// UART, a virtual one), as libasound's rawmidi API sees them: each input
// device of each card, by card and device number, with its name.

#include <optional>
#include <string>
#include <vector>

#include "host/ports/PortMatch.h"

namespace orvix {

inline constexpr PortSystem kRawMidiPorts{"rawmidi", "raw MIDI", "listen to"};

struct RawMidiDevice {
    PortEntry entry; // "card:device" names, address "C,D"
    int card = -1;
    int device = -1;
};

// Every raw MIDI input device, by card and device number; empty with the
// reason in `error` when there is no sound card.
std::optional<std::vector<RawMidiDevice>> ListRawMidiDevices(std::string& error);

// libasound's name for a device: "hw:C,D".
std::string RawMidiHwName(int card, int device);

} // namespace orvix
