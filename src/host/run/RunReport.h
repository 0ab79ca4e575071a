#pragma once
// A run's outcome as plain data: what came in, what was lost and where,
// what the clock and sensing did, what could not be written, and how the
// run ended. --stats, the information line and the JSON dump all read one
// of these, so their figures agree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvix {

// Bytes lost between the source and the program, by where they were lost.
struct DropCounts {
    uint64_t liveWire = 0;       // a live wire's queue was full, or no card listened
    uint64_t programOverrun = 0; // the program's receive buffer was full
    uint64_t sourceRing = 0;     // the source's own ring or the sequencer's queue
    uint64_t leftUnread = 0;     // still on the wire when the run ended, with no way to move
    uint64_t kernel = 0;         // lost in a card's driver before the sequencer (its overrun count)

    uint64_t Total() const { return liveWire + programOverrun + sourceRing + leftUnread + kernel; }
};

// What --thru sent on, and what it could not (its ring was full, the
// target was away, or the bytes made no message it could carry).
struct ThruCounts {
    uint64_t sent = 0;
    uint64_t dropped = 0;
    std::string failure; // the latest thing that went wrong; empty when nothing did
};

// One output of the run (--capture, --log, --trace, the dump): what it
// could not write.
struct OutputReport {
    // "capture", "log", "trace", "dump": the word --stats and the JSON use.
    std::string name;
    // Why it failed, a line for standard error; empty when it did not.
    std::string failure;
    // What never reached it, dropped while it could not keep up or given
    // up at the end: rows for the log, bytes of MIDI for the others.
    uint64_t lost = 0;
    // "--log PATH": how a message names it.
    std::string label;
    const char* unit = "bytes";
};

enum class RunEnd {
    Running,   // a report taken while the run goes on
    Program,   // the program ended by itself (a key, its own exit)
    Timeout,   // --timeout
    Signal,    // an ending signal
    HostError, // an output failed, or the run could not start
};

struct RunReport {
    uint64_t received = 0; // bytes the card took from its wire
    DropCounts dropped;
    uint64_t ringPeak = 0; // most unread bytes the program's buffer held
    std::optional<double> lastBpm;
    uint64_t sensingLosses = 0;
    // Bytes of the source that --ignore and --channels left out.
    uint64_t filtered = 0;
    // Every output the run wrote, in the order they are said.
    std::vector<OutputReport> outputs;
    RunEnd end = RunEnd::Running;
    int exitCode = 0;
    int signal = 0; // with RunEnd::Signal
    std::optional<ThruCounts> thru; // with --thru

    bool WriteFailed() const
    {
        for (const OutputReport& output : outputs)
            if (!output.failure.empty())
                return true;
        return false;
    }
};

// The --stats lines: received, ring-peak, dropped, clock-bpm, sensing-lost
// (in that order, which scripts rely on), then the drops by cause, the
// end of the run and the bytes filtered, then NAME-lost for each of
// --capture, --log and --trace that lost anything (so that a run whose
// outputs took all prints what it always did), then with --thru
// thru-sent and thru-dropped.
std::string StatsText(const RunReport& report);

// The report as one JSON object, for the "report" member of --dump json.
std::string ReportJson(const RunReport& report);

// "program", "timeout", ...: the word --stats and the JSON give the end.
const char* RunEndName(RunEnd end);

} // namespace orvix
