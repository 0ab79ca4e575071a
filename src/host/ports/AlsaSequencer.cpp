/*
 * Opens the ALSA sequencer, finds the ports that can be listened to, and makes the queue and the
 * input port that stamp incoming events. The full listing and the lookup of one address both pass
 * what they read through Describe, so a port is accepted by the same test however it was reached.
 * The time queue has to be started before the input port is created if events are to be stamped,
 * since the port is given the queue's number. The functions that take a sequencer handle only
 * borrow it, so its owner must outlive them.
 */
#include "host/ports/AlsaSequencer.h"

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
struct QueueStatusFree {
    void operator()(snd_seq_queue_status_t* status) const { snd_seq_queue_status_free(status); }
};
using ClientInfo = std::unique_ptr<snd_seq_client_info_t, ClientInfoFree>;
using PortInfo = std::unique_ptr<snd_seq_port_info_t, PortInfoFree>;
using QueueStatus = std::unique_ptr<snd_seq_queue_status_t, QueueStatusFree>;

// A failed allocation leaves the pointer null, so the owner returned here may be empty; callers
// test it before use.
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
    if (clientId == SND_SEQ_CLIENT_SYSTEM || clientId == snd_seq_client_id(seq))
        return std::nullopt;
    const unsigned caps = snd_seq_port_info_get_capability(port);
    // Both bits are needed: a port with only one of them gives a masked value that differs from
    // `wanted` and is refused, as is one that asks not to be exported.
    const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
        return std::nullopt;
    AlsaPort out;
    out.addr = *snd_seq_port_info_get_addr(port);
    // A client "Synth" with a port "MIDI 1" at client 24, port 0 gets the name "Synth:MIDI 1" and
    // the address "24:0", the two texts MatchPort compares with.
    out.entry.name = std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
    out.entry.address = std::to_string(out.addr.client) + ":" + std::to_string(out.addr.port);
    out.hardware = (snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
    out.card = snd_seq_client_info_get_card(client);
    return out;
}

} // namespace

AlsaSeqPtr OpenAlsaSequencer(std::string& error)
{
    // Set before the open, because a failing open would already print lines of its own; the reason
    // reaches the caller through `error` instead.
    snd_lib_error_set_handler(Silent);
    snd_seq_t* seq = nullptr;
    // Duplex, since starting the queue sends an event out while an input port takes events in.
    const int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
        error = (result == -ENOENT || result == -ENODEV) ? "no sequencer on this machine"
                                                         : std::string("cannot open the sequencer: ") + snd_strerror(result);
        return nullptr;
    }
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
    // Each query moves on to the next number above the one set, so -1 makes the walk begin at
    // client 0.
    snd_seq_client_info_set_client(client.get(), -1);
    while (snd_seq_query_next_client(seq, client.get()) >= 0) {
        snd_seq_port_info_set_client(port.get(), snd_seq_client_info_get_client(client.get()));
        // Reset for each client; otherwise the search would go on from the last port number of the
        // client before and miss lower ones.
        snd_seq_port_info_set_port(port.get(), -1);
        while (snd_seq_query_next_port(seq, port.get()) >= 0)
            if (std::optional<AlsaPort> found = Describe(seq, client.get(), port.get()))
                ports.push_back(std::move(*found));
    }
    return ports;
}

std::optional<AlsaPort> AlsaSendingPort(snd_seq_t* seq, snd_seq_addr_t addr)
{
    ClientInfo client = NewClientInfo();
    PortInfo port = NewPortInfo();
    // The client is read as well as the port because Describe takes the name and the card from it.
    // An address that no longer exists gives an empty result, not an error text.
    if (!client || !port || snd_seq_get_any_client_info(seq, addr.client, client.get()) < 0 ||
        snd_seq_get_any_port_info(seq, addr.client, addr.port, port.get()) < 0)
        return std::nullopt;
    return Describe(seq, client.get(), port.get());
}

std::optional<AlsaTimeQueue> StartAlsaTimeQueue(snd_seq_t* seq)
{
    const int queue = snd_seq_alloc_queue(seq);
    if (queue < 0)
        return std::nullopt;
    snd_seq_queue_status_t* raw = nullptr;
    snd_seq_queue_status_malloc(&raw);
    const QueueStatus status(raw);
    // The start goes straight to the sequencer's timer, so the queue runs
    // once the output is drained; its time is read between two readings
    // of ours to place its zero.
    if (status && snd_seq_start_queue(seq, queue, nullptr) >= 0 && snd_seq_drain_output(seq) >= 0) {
        // The queue's time was read somewhere between these two clock readings, so their midpoint
        // stands for that moment, wrong by at most half the gap. With `before` at 1000 us, `after`
        // at 1040 us and a queue time of 300 us, the queue's zero is placed at 1020 - 300 = 720
        // us.
        const auto before = std::chrono::steady_clock::now();
        const bool read = snd_seq_get_queue_status(seq, queue, status.get()) >= 0;
        const auto after = std::chrono::steady_clock::now();
        if (read && (snd_seq_queue_status_get_status(status.get()) & 1) != 0) {
            const snd_seq_real_time_t* real = snd_seq_queue_status_get_real_time(status.get());
            const auto since = std::chrono::seconds(real->tv_sec) + std::chrono::nanoseconds(real->tv_nsec);
            return AlsaTimeQueue{queue, before + (after - before) / 2 -
                                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(since)};
        }
    }
    // Reached when the status allocation, the start, the drain or the status check failed. The
    // caller gets no queue number then, so the queue must be freed here.
    snd_seq_free_queue(seq, queue);
    return std::nullopt;
}

int CreateAlsaInputPort(snd_seq_t* seq, const char* name, int queue)
{
    PortInfo info = NewPortInfo();
    if (!info)
        return -ENOMEM;
    snd_seq_port_info_set_name(info.get(), name);
    snd_seq_port_info_set_capability(info.get(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type(info.get(), SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_midi_channels(info.get(), 16);
    snd_seq_port_info_set_midi_voices(info.get(), 64);
    // The three settings go together: stamping on, in real time rather than ticks, and by the
    // queue whose zero StartAlsaTimeQueue worked out.
    if (queue >= 0) {
        snd_seq_port_info_set_timestamping(info.get(), 1);
        snd_seq_port_info_set_timestamp_real(info.get(), 1);
        snd_seq_port_info_set_timestamp_queue(info.get(), queue);
    }
    // The port number is assigned by this call and written back into `info`, so it can be read
    // only after success.
    const int result = snd_seq_create_port(seq, info.get());
    return result < 0 ? result : snd_seq_port_info_get_port(info.get());
}

} // namespace orvix
