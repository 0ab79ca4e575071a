#pragma once
// A client of the JACK server that JACK_DEFAULT_SERVER names (or of the
// default one). Opening never starts a server, and libjack's own error and
// information lines, and those of the libraries under it, are kept off
// standard error: orvix says what went wrong.

#include <jack/jack.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvix {

struct JackClientCloser {
    void operator()(jack_client_t* client) const { jack_client_close(client); }
};
using JackClientPtr = std::unique_ptr<jack_client_t, JackClientCloser>;

// Null when no client could be opened, with the reason in `error`.
JackClientPtr OpenJackClient(const char* name, std::string& error);

// The server's name, as the user set it (JACK_DEFAULT_SERVER) or "default".
std::string JackServerName();

// The full names of the MIDI ports that send (other clients' output ports),
// in the server's order; only the physical ones when asked.
std::vector<std::string> JackMidiSenders(jack_client_t* client, bool physicalOnly = false);

} // namespace orvix
