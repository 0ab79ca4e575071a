#pragma once
// A value the user gave (a path, a port name, an option's argument), made
// safe to quote in a message: control characters and bytes that are not
// valid UTF-8 become visible escapes (\e, \x07, \u009b), so no message can
// send a control sequence to the user's terminal or title.

#include <string>
#include <string_view>

namespace orvix {

std::string Visible(std::string_view text);

} // namespace orvix
