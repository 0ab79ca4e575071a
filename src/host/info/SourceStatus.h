#pragma once
// The source's state as the information line names it: "connected",
// "gone", "reconnected" (connected again after it had gone) or "ended";
// while connected, what the source says it is joined to instead, when it
// says so ("connected to ...", "waiting for a device"). Read from one
// thread, the front end's.

#include <string>
#include <string_view>
#include <vector>

#include "host/sources/Source.h"
#include "host/sources/SourceNotices.h"

namespace orvix {

class SourceStatus {
public:
    explicit SourceStatus(const SourceNotices& notices) : notices_(notices) {}

    // Valid until the next call.
    std::string_view Now();

private:
    const SourceNotices& notices_;
    bool wasGone_ = false;
    std::string description_;
};

// The state of each input of a merge, in order: "demo connected, raw:x
// ended" (an input is ended once all its bytes have gone on). Empty for a
// source of one input. Read from one thread, the front end's.
class InputsStatus {
public:
    explicit InputsStatus(std::vector<SourceInput> inputs);

    std::string Now();

private:
    std::vector<SourceInput> inputs_;
    std::vector<SourceStatus> statuses_;
};

} // namespace orvix
