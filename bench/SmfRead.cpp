// The smf: reader alone: checks and plays a MIDI file held in memory as the
// source does, without a machine, and prints what it took (bench/smf.sh).
//   orvix_smf_read FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/sources/SmfReader.h"

// Loads the whole file before any clock starts, then times each run over the same bytes: a fresh
// player opens them and hands out its events until none is left. The shortest run is reported, and
// damage found on opening ends the program with code 1.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvix_smf_read FILE [RUNS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<uint8_t> block;
    block.reserve(1 << 16);
    double best = 1e9;
    uint64_t events = 0, bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        orvix::SmfHeldBytes held(file);
        orvix::SmfPlayer player;
        orvix::SmfDamage damage;
        if (!player.Open(held, damage)) {
            std::fprintf(stderr, "damaged at byte %zu: %s\n", damage.offset, damage.what.c_str());
            return 1;
        }
        // Reset for each run, so the printed totals are those of one pass, not of all RUNS
        // together.
        events = bytes = 0;
        uint64_t at = 0;
        while (player.Next(block, at)) {
            ++events;
            bytes += block.size();
            // Clearing keeps the capacity, so later events and runs reuse the storage.
            block.clear();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%" PRIu64 " events, %" PRIu64 " bytes, best %.3f s\n", events, bytes, best);
    return 0;
}
