#pragma once
// The signals whose default action ends the process, as a run treats them:
// each stops the program at its next window and ends the run with 128 plus
// the signal (headless) or by the signal itself once the terminal is put
// back (in a terminal). Not among them: SIGINT (Ctrl-Break, for the
// program), SIGKILL and SIGSTOP (they cannot be caught), the faults that a
// crash raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP:
// the process ends at once), and SIGPIPE, which the host ignores so that a
// write to a reader that has gone fails with EPIPE instead.

#include <vector>

namespace orvix {

// In increasing order; the real-time signals the C library leaves free are
// among them.
std::vector<int> EndingSignals();
bool EndsTheRun(int signal);

// Whether the signal's disposition is SIG_IGN now (as under nohup): such a
// signal is left ignored.
bool SignalIgnored(int signal);

} // namespace orvix
