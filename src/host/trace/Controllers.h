#pragma once
// The standard names of the 128 MIDI controllers, and how their values read.

#include <cstdint>

namespace orvix {

enum class ControllerValue : uint8_t {
    Plain,  // a number
    Switch, // 0-63 off, 64-127 on
    OnOff,  // 0 off, 127 on (local control)
};

struct Controller {
    const char* name;
    ControllerValue value;
};

// Controller 0 to 127.
const Controller& ControllerOf(uint8_t number);

} // namespace orvix
