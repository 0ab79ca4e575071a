#pragma once
// Frames the pushes of one stream as the inlet does, for tests that hand
// a message tap's consumer what the inlet would.

#include <span>
#include <vector>

#include "host/framing/MessageFramer.h"

namespace orvix {

class FramedPushes {
public:
    // The messages of the stream's next push (valid until the next call).
    std::span<const FramedMessage> Of(std::span<const uint8_t> bytes)
    {
        messages_.clear();
        framer_.Frame(bytes, [this](const FramedMessage& message) { messages_.push_back(message); });
        return messages_;
    }

private:
    MessageFramer framer_;
    std::vector<FramedMessage> messages_;
};

} // namespace orvix
