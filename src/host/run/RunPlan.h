#pragma once
// What a run will do, worked out from the command line and the process's
// surroundings before anything is opened: whether it has the terminal (and
// why not, when the user did not say), how recorded input is paced, the
// machine to build, the source to open and where the outputs go. Making a
// plan opens nothing and starts nothing, so it can refuse a run that would
// harm the user's files before the first byte moves.

#include <optional>
#include <string>

#include "host/HostOptions.h"
#include "host/send/SendPlan.h"
#include "host/sources/Source.h"
#include "host/thru/ThruTarget.h"
#include "pc/MachineConfig.h"

namespace orvix {

// What the plan needs to know of the process's terminal.
struct TerminalFacts {
    bool stdinOpen = true;
    bool stdoutOpen = true; // as the process was started (before a closed one is plugged)
    bool stdinTerminal = false;
    bool stdoutTerminal = false;
    // Why the terminal on standard output cannot take the full screen
    // (TERM unset, unknown, dumb, ...); empty when it can.
    std::string unusableReason;
    int rows = 0; // the terminal's height, 0 when unknown

    // The facts of this process.
    static TerminalFacts OfProcess();
};

struct RunPlan {
    HostOptions options;
    bool terminal = false;
    // Why a run that did not ask for --headless runs headless, when the
    // user would not expect it (standard output is a terminal); empty
    // otherwise.
    std::string headlessReason;
    Rate rate;
    SourceOptions source;
    MachineConfig machine;
    bool logToStdout = false;
    std::optional<ThruTarget> thru; // --thru
    std::optional<SendPlan> send;   // --send
    bool traceToStdout = false;
};

// The plan, or empty with a one-line reason in `error` when the options
// cannot make a run (an output that would overwrite the input, ...).
std::optional<RunPlan> MakeRunPlan(const HostOptions& options, const TerminalFacts& facts, std::string& error);

} // namespace orvix
