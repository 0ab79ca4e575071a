// A paced JACK MIDI sender for the JACK benchmark. Registers CLIENT:out,
// connects it to each --to port, waits until the port has --receivers
// connections (receivers may connect themselves), then sends for SECONDS:
//
//   flood  1,000 three-byte messages a period (notes on and off,
//          controllers), the most JACK carries whole, and a sysex of 1, 4
//          and 16 KB at a quarter, a half and three quarters of the run,
//          each in a period of its own
//   clock  48 timing clocks a second, evenly spaced
//   notes  1,000 notes on and off a second, evenly spaced (a musician's
//          busiest: a chord of eight on every sixteenth at 240 bpm or so)
//   none   nothing: the receivers idle
//   spaced one note on at a time, at the start of a period, 2 to 30
//          periods apart (about 10 to 160 ms: the screen quiet or dozing);
//          the n-th on channel n % 16, key 24 + n / 16 % 96, velocity 64h.
//          At the end it prints "event N TIME" for each, TIME the event's
//          frame time in microseconds of CLOCK_MONOTONIC (bench/tty_latency.py)
//
//   orvix_jack_flood CLIENT MODE SECONDS [--to PORT]... [--receivers N] [--on-signal]
//
// Prints "connected" once the receivers are; with --on-signal it then waits
// for SIGUSR1 (the receivers have settled). Prints "sending" when it starts, and at the end the counts: "messages",
// "short", "bytes", and "sysex" with the sizes sent. Leaves early, closing
// its client, when the server stops or on SIGTERM (exit code 1).

#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMessagesPerPeriod = 1000;
constexpr std::size_t kSysexSizes[] = {1024, 4096, 16384};
constexpr uint32_t kClocksPerSecond = 48;
constexpr uint32_t kNotesPerSecond = 1000;
constexpr auto kDeadline = std::chrono::seconds(30);

enum class Mode { Flood, Clock, Notes, None, Spaced };

struct Flood {
    Mode mode = Mode::None;
    jack_port_t* port = nullptr;
    jack_nframes_t rate = 48000;
    uint64_t periods = 0;  // flood: how many periods the run lasts
    uint64_t lastFrame = 0; // clock and none: the frame the run ends at
    std::vector<std::vector<uint8_t>> sysex;
    std::atomic<bool> sending{false};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> cycles{0};
    std::atomic<bool> over{false}; // the server stopped, or SIGTERM came
    std::atomic<bool> go{false};   // SIGUSR1 came
    // Written by the process thread only; read once done.
    uint64_t period = 0;    // flood: periods sent so far
    uint64_t frame = 0;     // clock and none: frames since the run began
    uint64_t nextClock = 0; // clock: the frame the next clock is due at
    uint64_t paced = 0;     // notes: messages sent so far
    uint64_t messages = 0, shortMessages = 0, bytes = 0;
    std::size_t sysexSent = 0;
    uint32_t step = 0; // which short message comes next
    // spaced: the client, the period of the next note, and each note's
    // frame time on JACK's clock (room made before the run).
    jack_client_t* client = nullptr;
    uint64_t nextNote = 0;
    uint32_t gapSeed = 401;
    std::vector<jack_time_t> noteTimes;
};

// The next of a fixed cycle of notes on and off and controllers on all
// sixteen channels.
void ShortMessage(uint32_t step, uint8_t out[3])
{
    const uint8_t channel = uint8_t(step % 16);
    const uint8_t value = uint8_t(step / 16 % 128);
    switch (step % 3) {
    case 0: out[0] = uint8_t(0x90 | channel), out[1] = value, out[2] = 0x64; break;
    case 1: out[0] = uint8_t(0x80 | channel), out[1] = value, out[2] = 0x00; break;
    default: out[0] = uint8_t(0xB0 | channel), out[1] = 0x07, out[2] = value; break;
    }
}

void SendFlood(Flood& f, void* buffer, jack_nframes_t frames)
{
    if (f.period >= f.periods) {
        f.done = true;
        return;
    }
    // The sysex goes at 1/4, 2/4 and 3/4 of the run, alone in its period.
    const std::size_t n = std::size(kSysexSizes);
    if (f.sysexSent < n && f.period >= f.periods * (f.sysexSent + 1) / (n + 1)) {
        const std::vector<uint8_t>& m = f.sysex[f.sysexSent];
        if (jack_midi_event_write(buffer, 0, m.data(), m.size()) == 0)
            ++f.messages, f.bytes += m.size();
        else
            std::fprintf(stderr, "orvix_jack_flood: a %zu-byte sysex did not fit in a period\n", m.size());
        ++f.sysexSent;
    } else {
        for (uint32_t i = 0; i < kMessagesPerPeriod; ++i) {
            uint8_t m[3];
            ShortMessage(f.step, m);
            if (jack_midi_event_write(buffer, i * frames / kMessagesPerPeriod, m, 3) != 0)
                break; // full: the rest of this period is not sent
            ++f.step, ++f.messages, ++f.shortMessages, f.bytes += 3;
        }
    }
    ++f.period;
}

void SendSpaced(Flood& f, void* buffer)
{
    if (f.period >= f.periods) {
        f.done = true;
        return;
    }
    if (f.period >= f.nextNote && f.noteTimes.size() < f.noteTimes.capacity()) {
        const std::size_t n = f.noteTimes.size();
        const uint8_t m[3] = {uint8_t(0x90 | n % 16), uint8_t(24 + n / 16 % 96), 0x64};
        if (jack_midi_event_write(buffer, 0, m, 3) == 0) {
            ++f.messages, ++f.shortMessages, f.bytes += 3;
            f.noteTimes.push_back(jack_frames_to_time(f.client, jack_last_frame_time(f.client)));
        }
        f.gapSeed = f.gapSeed * 1103515245u + 12345u;
        f.nextNote = f.period + 2 + (f.gapSeed >> 16) % 29;
    }
    ++f.period;
}

// Frames are counted from the start of the run: JACK's own frame time wraps.
void SendClock(Flood& f, void* buffer, jack_nframes_t frames)
{
    if (f.mode == Mode::Notes) {
        // Message n is due at frame n * rate / kNotesPerSecond: a note on,
        // then its note off, on channels 1 to 16 in turn.
        for (;;) {
            const uint64_t due = f.paced * f.rate / kNotesPerSecond;
            if (due >= f.frame + frames || due >= f.lastFrame)
                break;
            const uint64_t note = f.paced / 2;
            const uint8_t channel = uint8_t(note % 16);
            const uint8_t key = uint8_t(36 + note / 16 % 48);
            const uint8_t m[3] = {uint8_t((f.paced % 2 == 0 ? 0x90 : 0x80) | channel), key,
                                  uint8_t(f.paced % 2 == 0 ? 0x64 : 0x40)};
            if (jack_midi_event_write(buffer, jack_nframes_t(due - f.frame), m, 3) == 0)
                ++f.messages, ++f.shortMessages, f.bytes += 3;
            ++f.paced;
        }
    } else if (f.mode == Mode::Clock) {
        while (f.nextClock < f.frame + frames && f.nextClock < f.lastFrame) {
            const uint8_t clock = 0xF8;
            if (jack_midi_event_write(buffer, jack_nframes_t(f.nextClock - f.frame), &clock, 1) == 0)
                ++f.messages, ++f.shortMessages, ++f.bytes;
            f.nextClock += f.rate / kClocksPerSecond;
        }
    }
    f.frame += frames;
    if (f.frame >= f.lastFrame)
        f.done = true;
}

int Process(jack_nframes_t frames, void* arg)
{
    auto& f = *static_cast<Flood*>(arg);
    void* buffer = jack_port_get_buffer(f.port, frames);
    jack_midi_clear_buffer(buffer);
    if (f.sending.load(std::memory_order_acquire) && !f.done.load(std::memory_order_relaxed)) {
        if (f.mode == Mode::Flood)
            SendFlood(f, buffer, frames);
        else if (f.mode == Mode::Spaced)
            SendSpaced(f, buffer);
        else
            SendClock(f, buffer, frames);
    }
    f.cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

void Shutdown(void* arg) { static_cast<Flood*>(arg)->over = true; }

// Waits until `ready` holds; false when the deadline passed first (if
// `deadline`) or it is over.
template <class Ready>
bool WaitFor(Flood& f, Ready ready, bool deadline = true)
{
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGUSR1);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!f.over && !ready()) {
        if (deadline && std::chrono::steady_clock::now() > until)
            return false;
        const timespec pause{0, 2'000'000};
        const int sig = sigtimedwait(&taken, nullptr, &pause);
        if (sig == SIGTERM)
            f.over = true;
        else if (sig == SIGUSR1)
            f.go = true;
    }
    return !f.over;
}

std::vector<uint8_t> Sysex(std::size_t size)
{
    std::vector<uint8_t> m{0xF0, 0x7D};
    for (std::size_t i = 0; m.size() + 1 < size; ++i)
        m.push_back(uint8_t(i % 128));
    m.push_back(0xF7);
    return m;
}

int Usage()
{
    std::fprintf(stderr, "usage: orvix_jack_flood CLIENT flood|clock|notes|none|spaced SECONDS [--to PORT]... [--receivers N] [--on-signal]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM and SIGUSR1 are taken in WaitFor; blocked before JACK starts
    // its threads.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigaddset(&term, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    if (argc < 4)
        return Usage();
    Flood f;
    const std::string mode = argv[2];
    if (mode == "flood")
        f.mode = Mode::Flood;
    else if (mode == "clock")
        f.mode = Mode::Clock;
    else if (mode == "notes")
        f.mode = Mode::Notes;
    else if (mode == "spaced")
        f.mode = Mode::Spaced;
    else if (mode != "none")
        return Usage();
    char* end = nullptr;
    const double seconds = std::strtod(argv[3], &end);
    if (*end || !(seconds > 0))
        return Usage();
    std::vector<std::string> to;
    long receivers = -1;
    bool onSignal = false;
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--to") && i + 1 < argc)
            to.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--receivers") && i + 1 < argc)
            receivers = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--on-signal"))
            onSignal = true;
        else
            return Usage();
    }
    if (receivers < 0)
        receivers = long(to.size());
    for (std::size_t size : kSysexSizes)
        f.sysex.push_back(Sysex(size));

    jack_status_t status{};
    jack_client_t* client = jack_client_open(argv[1], jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!client) {
        std::fprintf(stderr, "orvix_jack_flood: no JACK client (status %d)\n", int(status));
        return 1;
    }
    struct Closer {
        jack_client_t* client;
        ~Closer() { jack_client_close(client); }
    } closer{client};
    f.client = client;
    f.noteTimes.reserve(std::size_t(seconds * 30 + 16));
    f.rate = jack_get_sample_rate(client);
    f.periods = uint64_t(seconds * f.rate / jack_get_buffer_size(client) + 0.5);
    f.lastFrame = uint64_t(seconds * f.rate);
    f.port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, Process, &f);
    jack_on_shutdown(client, Shutdown, &f);
    if (!f.port || jack_activate(client) != 0) {
        std::fprintf(stderr, "orvix_jack_flood: cannot start the port\n");
        return 1;
    }
    for (const std::string& port : to) {
        const bool connected = WaitFor(f, [&] {
            const int result = jack_connect(client, jack_port_name(f.port), port.c_str());
            return result == 0 || result == EEXIST;
        });
        if (!connected) {
            std::fprintf(stderr, "orvix_jack_flood: cannot connect to %s\n", port.c_str());
            return 1;
        }
    }
    if (!WaitFor(f, [&] { return jack_port_connected(f.port) >= receivers; })) {
        std::fprintf(stderr, "orvix_jack_flood: %ld receivers did not connect\n", receivers);
        return 1;
    }
    // A few periods for the graph to settle.
    const uint64_t from = f.cycles.load();
    if (!WaitFor(f, [&] { return f.cycles.load() >= from + 8; }))
        return 1;
    std::printf("connected\n");
    std::fflush(stdout);
    if (onSignal && !WaitFor(f, [&] { return f.go.load(); }, false))
        return 1;
    std::printf("sending\n");
    std::fflush(stdout);
    f.sending.store(true, std::memory_order_release);
    if (!WaitFor(f, [&] { return f.done.load(std::memory_order_acquire); }, false))
        return 1;
    const uint64_t after = f.cycles.load();
    if (!WaitFor(f, [&] { return f.cycles.load() >= after + 4; }))
        return 1;
    std::printf("messages %llu\nshort %llu\nbytes %llu\nsysex", static_cast<unsigned long long>(f.messages),
                static_cast<unsigned long long>(f.shortMessages), static_cast<unsigned long long>(f.bytes));
    for (std::size_t i = 0; i < f.sysexSent; ++i)
        std::printf(" %zu", f.sysex[i].size());
    std::printf("\n");
    // JACK's clock against CLOCK_MONOTONIC, read together.
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const jack_time_t jackNow = jack_get_time();
    const long long monoNow = (long long)mono.tv_sec * 1'000'000 + mono.tv_nsec / 1000;
    for (std::size_t i = 0; i < f.noteTimes.size(); ++i)
        std::printf("event %zu %lld\n", i, (long long)f.noteTimes[i] - (long long)jackNow + monoNow);
    return 0;
}
