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
