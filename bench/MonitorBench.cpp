// Throughput of the whole program on the modelled PC: bytes through the
// card, the interrupt handler and the ring buffer, decoded and drawn into
// video memory, as a full-speed replay runs them.

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <optional>
#include <thread>
#include <vector>

#include "host/Bind.h"
#include "host/log/RowLog.h"
#include "host/terminal/PaneHistory.h"

namespace orvix {
namespace {

// With `log`, every pane row also goes to a pane log on /dev/null, as
// --log does: its cost on the CPU thread is the difference in CPU time (the
// benchmark's CPU time is that of the thread that runs the program). With
// `history`, every pane row is kept as a terminal run keeps it for its
// frozen view (--history, the default rows).
void Replay(benchmark::State& state, const std::vector<uint8_t>& stream, bool log = false, bool history = false)
{
    SteadyClock clock;
    // Made once, as a run makes it at its start: the rows of every pass
    // land on pages the first pass has touched.
    std::optional<PaneHistory> kept;
    if (history)
        kept.emplace(PaneHistory::kDefaultRows);
    for (auto _ : state) {
        MachineConfig config;
        config.display = DisplayProfile::For(DisplayKind::Vga);
        BoundProgram run(config, Pacing{MidiWire::Kind::Gated, 0});
        Machine& machine = run.machine;
        std::optional<RowLog> rows;
        if (log) {
            rows.emplace(::open("/dev/null", O_WRONLY | O_CLOEXEC), LogFormat::Text, clock);
            machine.video().SetScrollObserver(&*rows);
        }
        if (kept)
            machine.video().SetScrollObserver(&*kept);
        machine.SetIdleHook([&] { machine.keyboard().Type(keys::Char('q')); });
        std::thread feeder([&] {
            machine.wire().Push(stream);
            machine.wire().End();
        });
        run.Run();
        feeder.join();
        if (rows)
            rows->Finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

std::vector<uint8_t> Notes()
{
    std::vector<uint8_t> stream{0x90};
    for (int i = 0; i < 100'000; ++i) {
        stream.push_back(uint8_t(0x30 + i % 32));
        stream.push_back(i % 2 ? 0 : 0x64);
    }
    return stream;
}

void RunningStatusNotes(benchmark::State& state) { Replay(state, Notes()); }
BENCHMARK(RunningStatusNotes)->Unit(benchmark::kMillisecond);

void RunningStatusNotesLogged(benchmark::State& state) { Replay(state, Notes(), true); }
BENCHMARK(RunningStatusNotesLogged)->Unit(benchmark::kMillisecond);

void RunningStatusNotesKept(benchmark::State& state) { Replay(state, Notes(), false, true); }
BENCHMARK(RunningStatusNotesKept)->Unit(benchmark::kMillisecond);

void TimingClock(benchmark::State& state)
{
    Replay(state, std::vector<uint8_t>(200'000, 0xF8));
}
BENCHMARK(TimingClock)->Unit(benchmark::kMillisecond);

void SysexDump(benchmark::State& state)
{
    std::vector<uint8_t> stream{0xF0};
    stream.insert(stream.end(), 200'000, 0x55);
    stream.push_back(0xF7);
    Replay(state, stream);
}
BENCHMARK(SysexDump)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvix

BENCHMARK_MAIN();
