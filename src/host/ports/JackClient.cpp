#include "host/ports/JackClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvix {

namespace {

void Silent(const char*) {}

// Standard error sent to /dev/null while it lives. libjack's metadata
// store (Berkeley DB) writes its own lines straight to standard error when
// it cannot open its files in /dev/shm (one never written by a server, or
// read-only), past the error function libjack lets us set.
class StderrSilenced {
public:
    StderrSilenced()
    {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        std::fflush(stderr);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0)
            ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~StderrSilenced()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_ = -1;
};

} // namespace

JackClientPtr OpenJackClient(const char* name, std::string& error)
{
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    jack_status_t status{};
    JackClientPtr client;
    {
        const StderrSilenced quiet;
        client.reset(jack_client_open(name, JackNoStartServer, &status));
    }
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
    const unsigned long flags = JackPortIsOutput | (physicalOnly ? JackPortIsPhysical : 0);
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (const char** port = ports; *port; ++port)
            names.emplace_back(*port);
        jack_free(ports);
    }
    return names;
}

} // namespace orvix
