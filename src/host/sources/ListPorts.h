#pragma once
// --list: the ALSA and the JACK ports orvix can listen to, one a line with
// the PORT to give (`jack:1  system:midi_capture_1`), and a line of its own
// for a system that is not there.

#include <string>

namespace orvix {

std::string ListPorts();

} // namespace orvix
