// Latency of a live byte: from the moment a note-on is pushed onto a live
// wire to the moment its line stands in video memory, on a machine that was
// idle (waiting for input) when the message came. Prints the median and the
// 99th percentile in microseconds.
//   orvix_latency [MESSAGES]
//
// The reader samples video memory while the CPU thread writes it, as a
// display does; a sample that catches a line half written only looks again.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/Bind.h"

namespace orvix {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the screen's characters hold `text` in one row.
bool OnScreen(const uint8_t* video, unsigned cells, const std::string& text)
{
    for (unsigned start = 0; start + text.size() <= cells; ++start) {
        bool match = true;
        for (std::size_t i = 0; i < text.size() && match; ++i)
            match = std::atomic_ref<const uint8_t>(video[2 * (start + i)]).load(std::memory_order_relaxed) ==
                    uint8_t(text[i]);
        if (match)
            return true;
    }
    return false;
}

int Main(int argc, char** argv)
{
    const int messages = argc > 1 ? std::atoi(argv[1]) : 2000;
    MachineConfig config;
    config.display = DisplayProfile::For(DisplayKind::Vga);
    BoundProgram run(config, Pacing{MidiWire::Kind::Live, 0});
    Machine& machine = run.machine;
    std::thread cpu([&] { run.Run(); });
    machine.wire().WaitListening();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the screen is drawn

    const uint8_t* video = machine.memory().VideoSegment(0xB800).data();
    const unsigned cells = 80 * 50;
    std::vector<double> micros;
    for (int i = 0; i < messages; ++i) {
        // A line that is nowhere else on the screen: note and velocity change.
        const uint8_t note = uint8_t(i % 128), velocity = uint8_t(1 + (i / 128) % 127);
        char line[32];
        std::snprintf(line, sizeof line, "Note On $%02X V $%02X", note, velocity);
        const std::string text = line;
        const uint8_t message[] = {0x90, note, velocity};
        const auto pushed = Clock::now();
        machine.wire().Push(message);
        while (!OnScreen(video, cells, text)) {
            if (Clock::now() - pushed > std::chrono::seconds(2)) {
                std::fprintf(stderr, "orvix_latency: message %d never reached the screen\n", i);
                machine.RequestStop(1);
                cpu.join();
                return 1;
            }
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - pushed).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // idle again
    }
    machine.RequestStop(0);
    cpu.join();
    std::sort(micros.begin(), micros.end());
    std::printf("median %.1f us, p99 %.1f us over %d messages\n", micros[micros.size() / 2],
                micros[micros.size() * 99 / 100], messages);
    return 0;
}

} // namespace
} // namespace orvix

int main(int argc, char** argv) { return orvix::Main(argc, argv); }
