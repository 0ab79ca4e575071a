/*
 * Wraps the JACK calls for opening a client, naming the server and listing the MIDI ports that
 * send.
 */
#include "host/sources/JackClient.h"

#include <cstdlib>

namespace orvix {

namespace {

void Silent(const char*) {}

} // namespace

JackClientPtr OpenJackClient(const char* name, std::string& error)
{
    // Set before the open, so that a failed attempt, which JackSource repeats while the server is
    // away, prints nothing.
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    jack_status_t status{};
    JackClientPtr client(jack_client_open(name, JackNoStartServer, &status));
    if (!client)
        error = (status & JackServerFailed) ? "no server running"
                                            : "the server refused a client (status " + std::to_string(status) + ")";
    return client;
}

std::string JackServerName()
{
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

std::vector<std::string> JackMidiSenders(jack_client_t* client, bool physicalOnly)
{
    std::vector<std::string> names;
    // Output is meant from the port's side: a port that sends is one we can read from.
    const unsigned long flags = JackPortIsOutput | (physicalOnly ? JackPortIsPhysical : 0);
    // Null when no port matches, which leaves the list empty.
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (const char** port = ports; *port; ++port)
            names.emplace_back(*port);
        jack_free(ports);
    }
    return names;
}

} // namespace orvix
