/*
 * Opens the ALSA sequencer and describes the ports that can be listened to, either by walking all
 * clients and their ports or by looking up one address. Both ways end in Describe, so they apply
 * the same conditions and fill in a port alike. The sequencer handle stays the caller's in the
 * port functions, while the info records are freed when each call returns.
 */
#include "host/sources/AlsaSequencer.h"

#include <cerrno>
#include <cstdarg>

namespace orvix {

namespace {

void Silent(const char*, int, const char*, int, const char*, ...) {}

struct ClientInfoFree {
    void operator()(snd_seq_client_info_t* info) const { snd_seq_client_info_free(info); }
};
struct PortInfoFree {
    void operator()(snd_seq_port_info_t* info) const { snd_seq_port_info_free(info); }
};
using ClientInfo = std::unique_ptr<snd_seq_client_info_t, ClientInfoFree>;
using PortInfo = std::unique_ptr<snd_seq_port_info_t, PortInfoFree>;

// When the allocation fails the pointer stays null, so callers must test it before use.
ClientInfo NewClientInfo()
{
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_malloc(&info);
    return ClientInfo(info);
}

PortInfo NewPortInfo()
{
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_malloc(&info);
    return PortInfo(info);
}

// A port orvix can listen to, described; empty when it is not one.
std::optional<AlsaPort> Describe(snd_seq_t* seq, snd_seq_client_info_t* client, const snd_seq_port_info_t* port)
{
    const int clientId = snd_seq_port_info_get_client(port);
    // Our own client is left out by its id, which holds whatever name it goes by.
    if (clientId == SND_SEQ_CLIENT_SYSTEM || clientId == snd_seq_client_id(seq))
        return std::nullopt;
    const unsigned caps = snd_seq_port_info_get_capability(port);
    // Both bits are needed, so the test compares with the whole mask: a port that is readable but
    // closed to subscription is refused.
    const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
        return std::nullopt;
    AlsaPort out;
    out.addr = *snd_seq_port_info_get_addr(port);
    out.entry.name = std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
    out.entry.address = std::to_string(out.addr.client) + ":" + std::to_string(out.addr.port);
    out.hardware = (snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
    return out;
}

} // namespace

AlsaSeqPtr OpenAlsaSequencer(std::string& error)
{
    // The handler is installed before the open, so that a failing open is already quiet.
    snd_lib_error_set_handler(Silent);
    snd_seq_t* seq = nullptr;
    // In nonblocking mode, reading events with none waiting returns an error at once instead of
    // blocking.
    const int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
        error = (result == -ENOENT || result == -ENODEV) ? "no sequencer on this machine"
                                                         : std::string("cannot open the sequencer: ") + snd_strerror(result);
        return nullptr;
    }
    // Owned from here on, so every later return closes the handle.
    AlsaSeqPtr owned(seq);
    snd_seq_set_client_name(seq, "orvix");
    return owned;
}

std::vector<AlsaPort> AlsaSendingPorts(snd_seq_t* seq)
{
    std::vector<AlsaPort> ports;
    ClientInfo client = NewClientInfo();
    PortInfo port = NewPortInfo();
    if (!client || !port)
        return ports;
    // The query gives the next client above the id in the record, so -1 makes client 0 the first;
    // a negative result ends the walk.
    snd_seq_client_info_set_client(client.get(), -1);
    while (snd_seq_query_next_client(seq, client.get()) >= 0) {
        snd_seq_port_info_set_client(port.get(), snd_seq_client_info_get_client(client.get()));
        // The port search starts afresh for each client, or it would go on from the last port of
        // the one before.
        snd_seq_port_info_set_port(port.get(), -1);
        while (snd_seq_query_next_port(seq, port.get()) >= 0)
            if (std::optional<AlsaPort> found = Describe(seq, client.get(), port.get()))
                ports.push_back(std::move(*found));
    }
    return ports;
}

// Both records must be filled, as Describe takes the client's name from one and the rest from the
// other. A port that exists but fails its conditions also gives empty.
std::optional<AlsaPort> AlsaSendingPort(snd_seq_t* seq, snd_seq_addr_t addr)
{
    ClientInfo client = NewClientInfo();
    PortInfo port = NewPortInfo();
    if (!client || !port || snd_seq_get_any_client_info(seq, addr.client, client.get()) < 0 ||
        snd_seq_get_any_port_info(seq, addr.client, addr.port, port.get()) < 0)
        return std::nullopt;
    return Describe(seq, client.get(), port.get());
}

} // namespace orvix
