#pragma once
// The line of text the host shows around the program's screen, for what
// the program cannot show (the source's state now; more to come): the
// front end asks for it a few times a second, from its own thread, and
// shows it on the terminal's bottom line or in its title.

#include <string>

#include "host/sources/SourceNotices.h"

namespace orvix {

class HostLine {
public:
    explicit HostLine(const SourceNotices& notices) : notices_(notices) {}

    // Any thread but the CPU's. Empty while there is nothing to say; never
    // holds a control character.
    std::string Text() const;

private:
    const SourceNotices& notices_;
};

} // namespace orvix
