#include "host/info/SourceStatus.h"

namespace orvix {

std::string_view SourceStatus::Now()
{
    switch (notices_.state()) {
    case SourceState::Connected:
        description_ = notices_.Description();
        if (!description_.empty())
            return description_;
        return wasGone_ ? "reconnected" : "connected";
    case SourceState::Gone: wasGone_ = true; return "gone";
    case SourceState::Failed: return "failed";
    case SourceState::Ended: return "ended";
    }
    return {};
}

} // namespace orvix

namespace orvix {

InputsStatus::InputsStatus(std::vector<SourceInput> inputs) : inputs_(std::move(inputs))
{
    for (const SourceInput& input : inputs_)
        statuses_.emplace_back(*input.notices);
}

std::string InputsStatus::Now()
{
    std::string text;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        // Its state still, so that a device that went away and came back
        // before its end reads "reconnected" until then.
        const std::string_view state = statuses_[i].Now();
        const bool ended = inputs_[i].ended->load(std::memory_order_relaxed);
        if (!text.empty())
            text += ", ";
        text += (inputs_[i].name.empty() ? "default" : inputs_[i].name) + " " + std::string(ended ? "ended" : state);
    }
    return text;
}

} // namespace orvix
