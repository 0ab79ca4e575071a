#pragma once
// Where --thru sends: jack[:PORT], alsa[:PORT], raw:DEVICE or
// serial:DEVICE[@BAUD], parsed before anything is opened.

#include <optional>
#include <string>

namespace orvix {

struct ThruTarget {
    enum class Kind { Jack, Alsa, Raw, Serial };
    Kind kind = Kind::Raw;
    std::string text;                // as given, for messages
    std::optional<std::string> port; // jack and alsa: the port to connect to; none: orvix's own port only
    std::string device;              // raw and serial
    unsigned baud = 0;               // serial
    std::string option = "--thru";   // the option it came with, for messages

    // "--thru raw:/dev/midi1", made visible.
    std::string Label() const;
};

// False with a one-line reason when `text` names no target.
bool ParseThruTarget(const std::string& text, ThruTarget& target, std::string& error);

} // namespace orvix
