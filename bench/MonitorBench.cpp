// Throughput of the whole program on the modelled PC: bytes through the
// card, the interrupt handler and the ring buffer, decoded and drawn into
// video memory, as a full-speed replay runs them.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "host/Bind.h"

namespace orvix {
namespace {

void Replay(benchmark::State& state, const std::vector<uint8_t>& stream)
{
    for (auto _ : state) {
        MachineConfig config;
        config.display = DisplayProfile::For(DisplayKind::Vga);
        BoundProgram run(config, Pacing{MidiWire::Kind::Gated, 0});
        Machine& machine = run.machine;
        machine.SetIdleHook([&] { machine.keyboard().Type(keys::Char('q')); });
        std::thread feeder([&] {
            machine.wire().Push(stream);
            machine.wire().End();
        });
        run.Run();
        feeder.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void RunningStatusNotes(benchmark::State& state)
{
    std::vector<uint8_t> stream{0x90};
    for (int i = 0; i < 100'000; ++i) {
        stream.push_back(uint8_t(0x30 + i % 32));
        stream.push_back(i % 2 ? 0 : 0x64);
    }
    Replay(state, stream);
}
BENCHMARK(RunningStatusNotes)->Unit(benchmark::kMillisecond);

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
