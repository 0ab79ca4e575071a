#pragma once
// The source's state as the information line names it: "connected",
// "gone", "reconnected" (connected again after it had gone) or "ended".
// Read from one thread, the front end's.

#include <string_view>

#include "host/sources/SourceNotices.h"

namespace orvix {

class SourceStatus {
public:
    explicit SourceStatus(const SourceNotices& notices) : notices_(notices) {}

    std::string_view Now();

private:
    const SourceNotices& notices_;
    bool wasGone_ = false;
};

} // namespace orvix
