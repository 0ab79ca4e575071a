#pragma once
// What --send and --send-to ask for, worked out with the run's plan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/thru/ThruTarget.h"

namespace orvix {

struct SendPlan {
    std::vector<std::vector<uint8_t>> messages; // each --send, in order
    std::optional<ThruTarget> to;               // --send-to; empty: the input's own device
    bool severalInputs = false;                 // more than one --in: no one device of its own
    std::string input;                          // --in as given, for messages
};

} // namespace orvix
