#pragma once
// The built-in demonstration stream: one pass through everything the
// monitor can show, with the timing a real performance would have.

#include <cstdint>
#include <vector>

namespace orvix {

struct DemoEvent {
    uint32_t atMs;              // from the start of the pass
    std::vector<uint8_t> bytes; // sent back to back
};

// One pass of the demo, in time order; the last event ends the pass.
std::vector<DemoEvent> BuildDemoStream();

} // namespace orvix
