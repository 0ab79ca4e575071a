// A JACK MIDI receiver for the tests: prints each event that reaches its
// port CLIENT:in as one line of hex, whole however long (jack_midi_dump
// leaves out events over 4 KB), until SIGTERM or the server stops. Each
// time the server reports a late cycle (an xrun, in which events may be
// lost) it says "orvix_jack_receiver: xruns: N" on standard error.
//
//   orvix_jack_receiver CLIENT [--times]
//
//   --times   put the event's frame time (the server's frame counter) and a
//             space before each line
//
// Exit code 0 when it ended on SIGTERM or with the server, 1 when no
// client or port could be made, 2 for bad arguments.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRingBytes = 1 << 22;

struct Receiver {
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<bool> over{false};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> xruns{0};
    jack_client_t* client = nullptr;
    bool times = false;
};

// Each event into the ring as its length, then its bytes.
int Process(jack_nframes_t frames, void* arg)
{
    auto& r = *static_cast<Receiver*>(arg);
    void* buffer = jack_port_get_buffer(r.port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        const uint32_t size = uint32_t(event.size);
        const uint32_t frame = uint32_t(jack_last_frame_time(r.client) + event.time);
        if (jack_ringbuffer_write_space(r.ring) < sizeof size + sizeof frame + size) {
            r.lost.fetch_add(1);
            continue;
        }
        jack_ringbuffer_write(r.ring, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(r.ring, reinterpret_cast<const char*>(&frame), sizeof frame);
        jack_ringbuffer_write(r.ring, reinterpret_cast<const char*>(event.buffer), size);
    }
    return 0;
}

// A cycle the server could not finish in time: what was sent in it may
// not have reached this port.
int Xrun(void* arg)
{
    static_cast<Receiver*>(arg)->xruns.fetch_add(1);
    return 0;
}

void Shutdown(void* arg)
{
    static_cast<Receiver*>(arg)->over = true;
}

// Prints what the ring holds.
void Print(Receiver& r)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    uint32_t size = 0, frame = 0;
    std::vector<char> bytes;
    // An event is taken only once all of it is in: the process thread
    // writes its length before its bytes.
    while (jack_ringbuffer_read_space(r.ring) >= sizeof size) {
        jack_ringbuffer_peek(r.ring, reinterpret_cast<char*>(&size), sizeof size);
        if (jack_ringbuffer_read_space(r.ring) < sizeof size + sizeof frame + size)
            break;
        jack_ringbuffer_read_advance(r.ring, sizeof size);
        jack_ringbuffer_read(r.ring, reinterpret_cast<char*>(&frame), sizeof frame);
        bytes.resize(size);
        jack_ringbuffer_read(r.ring, bytes.data(), size);
        std::string line = r.times ? std::to_string(frame) + " " : std::string();
        for (char c : bytes) {
            line += kDigits[uint8_t(c) >> 4];
            line += kDigits[uint8_t(c) & 15];
        }
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--times")) {
        std::fprintf(stderr, "usage: orvix_jack_receiver CLIENT [--times]\n");
        return 2;
    }
    Receiver r;
    r.times = argc == 3;
    r.ring = jack_ringbuffer_create(kRingBytes);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(argv[1], jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!client || !r.ring) {
        std::fprintf(stderr, "orvix_jack_receiver: no JACK client (status %d)\n", int(status));
        return 1;
    }
    r.client = client;
    r.port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, Process, &r);
    jack_on_shutdown(client, Shutdown, &r);
    jack_set_xrun_callback(client, Xrun, &r);
    if (!r.port || jack_activate(client) != 0) {
        std::fprintf(stderr, "orvix_jack_receiver: cannot start the port\n");
        jack_client_close(client);
        return 1;
    }
    uint64_t saidXruns = 0;
    while (!r.over) {
        const timespec pause{0, 5'000'000};
        if (sigtimedwait(&term, nullptr, &pause) == SIGTERM)
            break;
        Print(r);
        if (const uint64_t xruns = r.xruns.load(); xruns != saidXruns) {
            std::fprintf(stderr, "orvix_jack_receiver: xruns: %llu\n", static_cast<unsigned long long>(xruns));
            saidXruns = xruns;
        }
    }
    if (!r.over)
        jack_client_close(client); // a server that stopped took the client with it
    Print(r);
    if (r.lost > 0)
        std::fprintf(stderr, "orvix_jack_receiver: %llu events lost\n",
                     static_cast<unsigned long long>(r.lost.load()));
    jack_ringbuffer_free(r.ring);
    return 0;
}
