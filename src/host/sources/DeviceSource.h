#pragma once
// A live device, read as its bytes arrive: a character device (a raw MIDI
// device, a pseudo-terminal) or a serial line. Each byte goes onto a live
// wire the moment it is read. When the device goes away (unplugged, hung
// up, a read that fails) the source says so and the run goes on; the
// device is opened again by its name as soon as it is back, and the source
// says that too.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/sources/Source.h"

namespace orvix {

struct Device {
    std::string label; // for messages, made visible: "raw:/dev/snd/midiC1D0"
    int fd = -1;       // open, non-blocking; the source owns it
    // Opens the device again by its name, non-blocking and ready to read;
    // -1 while it cannot be opened.
    std::function<int()> reopen;
    // Where --send reaches the same device.
    std::optional<ThruTarget> wayBack;
};

std::unique_ptr<Source> MakeDeviceSource(Device device, const SourceOptions& options);

} // namespace orvix
