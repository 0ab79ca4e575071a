// A JACK MIDI sender for the tests: sends the messages of a file (one a
// line, in hex) from its port CLIENT:out, paced the way JACK carries them
// whole, once its port is connected. Prints "sent N" when done.
//
//   orvix_jack_sender CLIENT FILE [--to PART] [--physical] [--hold] [--every FRAMES [--at FRAME]]
//
//   --to PART    connect to the first MIDI input port whose name holds PART
//   --physical   register the port as a physical one (a device's)
//   --hold       stay until the server stops (else leave once sent)
//   --every N    one message every N frames, whatever the periods (a
//                clock at a tempo), instead of as many as JACK carries
//   --at N       with --every: the first message at frame N of its period
//
// It leaves early, closing its client, when the server stops or on SIGTERM.
//
// Exit code 0 when everything was sent, 1 when a wait timed out, 2 for bad
// arguments or a file that cannot be read.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// JACK carries about 2,700 short messages a period before its port buffer
// overflows; stay well below, and give a big message a period of its own.
constexpr std::size_t kMessagesPerPeriod = 1000;
constexpr std::size_t kBytesPerPeriod = 20000;
constexpr std::size_t kBigMessage = 4096;
constexpr auto kDeadline = std::chrono::seconds(30);

struct Sender {
    std::vector<std::vector<uint8_t>> messages;
    jack_port_t* port = nullptr;
    std::atomic<bool> sending{false};
    std::atomic<std::size_t> next{0};
    std::atomic<uint64_t> cycles{0};
    std::atomic<bool> over{false}; // the server stopped, or SIGTERM came
    jack_nframes_t every = 0;      // --every; 0: as fast as JACK carries them
    uint64_t due = 0;              // --every: frames until the next message, from this period's start
};

int Process(jack_nframes_t frames, void* arg)
{
    auto& s = *static_cast<Sender*>(arg);
    void* buffer = jack_port_get_buffer(s.port, frames);
    jack_midi_clear_buffer(buffer);
    if (s.sending && s.every > 0) {
        std::size_t i = s.next.load(std::memory_order_relaxed);
        for (; i < s.messages.size() && s.due < frames; s.due += s.every, ++i)
            if (jack_midi_event_write(buffer, jack_nframes_t(s.due), s.messages[i].data(), s.messages[i].size()) != 0)
                break;
        s.due -= frames;
        s.next.store(i, std::memory_order_release);
    } else if (s.sending) {
        std::size_t i = s.next.load(std::memory_order_relaxed);
        std::size_t count = 0, bytes = 0;
        while (i < s.messages.size() && count < kMessagesPerPeriod) {
            const std::vector<uint8_t>& m = s.messages[i];
            const bool big = m.size() >= kBigMessage;
            if (count > 0 && (big || bytes + m.size() > kBytesPerPeriod))
                break;
            const auto at = jack_nframes_t(count * frames / kMessagesPerPeriod);
            if (jack_midi_event_write(buffer, at, m.data(), m.size()) != 0)
                break; // full: the rest goes next period
            ++i, ++count, bytes += m.size();
            if (big)
                break;
        }
        s.next.store(i, std::memory_order_release);
    }
    s.cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

void Shutdown(void* arg) { static_cast<Sender*>(arg)->over = true; }

bool ReadMessages(const char* path, std::vector<std::vector<uint8_t>>& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.size() % 2 != 0)
            return false;
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < line.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(bytes));
    }
    return true;
}

// Waits until `done` holds, or it is over; false when the deadline passed
// or it is over.
template <class Done>
bool WaitFor(Sender& s, Done done)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!s.over && !done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        const timespec pause{0, 5'000'000};
        if (sigtimedwait(&term, nullptr, &pause) == SIGTERM)
            s.over = true;
    }
    return !s.over;
}

// Waits for `n` more process cycles: the graph has settled meanwhile.
bool WaitCycles(Sender& s, uint64_t n)
{
    const uint64_t from = s.cycles.load();
    return WaitFor(s, [&] { return s.cycles.load() >= from + n; });
}

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM is taken in WaitFor; blocked before JACK starts its threads.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: orvix_jack_sender CLIENT FILE [--to PART] [--physical] [--hold] [--every FRAMES [--at FRAME]]\n");
        return 2;
    }
    const char* clientName = argv[1];
    std::string to;
    bool physical = false, hold = false;
    jack_nframes_t every = 0;
    uint64_t at = 0;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--to") && i + 1 < argc)
            to = argv[++i];
        else if (!std::strcmp(argv[i], "--physical"))
            physical = true;
        else if (!std::strcmp(argv[i], "--hold"))
            hold = true;
        else if (!std::strcmp(argv[i], "--every") && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            every = jack_nframes_t(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--at") && i + 1 < argc && std::atoi(argv[i + 1]) >= 0)
            at = uint64_t(std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "orvix_jack_sender: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    Sender s;
    s.every = every;
    s.due = at;
    if (!ReadMessages(argv[2], s.messages)) {
        std::fprintf(stderr, "orvix_jack_sender: cannot read %s\n", argv[2]);
        return 2;
    }

    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName, jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "orvix_jack_sender: no JACK client (status %d)\n", int(status));
        return 1;
    }
    // Closed on every way out, also after the server stopped, so that it
    // leaves nothing behind.
    struct Closer {
        jack_client_t* client;
        ~Closer() { jack_client_close(client); }
    } closer{client};
    const unsigned long flags = JackPortIsOutput | (physical ? JackPortIsPhysical | JackPortIsTerminal : 0);
    s.port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, flags, 0);
    jack_set_process_callback(client, Process, &s);
    jack_on_shutdown(client, Shutdown, &s);
    if (!s.port || jack_activate(client) != 0) {
        std::fprintf(stderr, "orvix_jack_sender: cannot start the port\n");
        return 1;
    }

    if (!to.empty()) {
        // Until a port that holds PART is there and takes the connection.
        const bool connected = WaitFor(s, [&] {
            bool done = false;
            if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
                for (const char** p = ports; *p && !done; ++p)
                    if (std::strstr(*p, to.c_str()))
                        done = jack_connect(client, jack_port_name(s.port), *p) == 0;
                jack_free(ports);
            }
            return done;
        });
        if (!connected) {
            std::fprintf(stderr, "orvix_jack_sender: no port to connect to holds '%s'\n", to.c_str());
            return 1;
        }
    }
    if (!WaitFor(s, [&] { return jack_port_connected(s.port) > 0; }) || !WaitCycles(s, 8)) {
        std::fprintf(stderr, "orvix_jack_sender: nobody connected\n");
        return 1;
    }
    s.sending = true;
    if (!WaitFor(s, [&] { return s.next.load() == s.messages.size(); }) || !WaitCycles(s, 4)) {
        std::fprintf(stderr, "orvix_jack_sender: sending did not finish\n");
        return 1;
    }
    std::printf("sent %zu\n", s.messages.size());
    std::fflush(stdout);
    if (hold)
        WaitFor(s, [] { return false; });
    return 0;
}
