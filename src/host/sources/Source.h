#pragma once
// MIDI sources: where the bytes on the card's wire come from. Each source
// runs on a thread of its own and only pushes into the wire.

#include <memory>
#include <string>

#include "host/HostOptions.h"
#include "pc/MidiWire.h"

namespace orvix {

class Source {
public:
    virtual ~Source() = default;
    // How the machine's wire must behave for this source.
    virtual MidiWire::Kind wireKind() const = 0;
    // Starts pushing into the wire on a thread of its own.
    virtual void Start(MidiWire& wire) = 0;
    // Stops the thread (the wire may be closed already) and waits for it.
    virtual void Stop() = 0;
};

// Opens the source that --in names. On failure returns null with a
// one-line reason in `error`. `loop` makes the demo repeat.
std::unique_ptr<Source> OpenSource(const std::string& name, const Rate& rate, bool loop, std::string& error);

// Parses the hex digits of a hex: source (blanks allowed between digits).
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);

} // namespace orvix
