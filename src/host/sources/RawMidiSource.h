#pragma once
// --in rawmidi:DEVICE and --in raw:/dev/snd/midiCxDy: MIDI read from the
// kernel's raw MIDI device itself, through libasound's rawmidi API, not
// through the sequencer's bridge to it (whose 4 KB buffer overruns on a
// big dump at a USB device's speed). The device's buffer is 1 MiB; a
// reader thread drains it into a ring of a few MB, gated to the program
// as the ALSA source's is. What the device still loses (its buffer full
// while our ring is) it counts, and that is counted as dropped. A device
// that goes away is waited for, and opened again when a device of the
// same name comes back.

#include <memory>
#include <string>

#include "host/sources/Source.h"

namespace orvix {

// DEVICE: a number as --list shows it, "C,D" (or "hw:C,D"), or a name or
// part of one. Null with the reason in `error` when it names no one
// device or the device cannot be opened.
std::unique_ptr<Source> MakeRawMidiSource(const std::string& device, std::string& error);

// The card and device of a raw MIDI device's node ("/dev/snd/midiC1D0"),
// when `path` is one.
bool RawMidiNode(const std::string& path, int& card, int& device);

// raw:/dev/snd/midiCxDy.
std::unique_ptr<Source> MakeRawMidiNodeSource(const std::string& path, int card, int device, std::string& error);

} // namespace orvix
