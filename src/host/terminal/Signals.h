#pragma once
// Signals while the front end owns the terminal.
//
// The interrupt, window size, stop and continue signals, and every signal
// whose default action ends the process (host/EndingSignals.h: termination,
// hang-up, quit, SIGUSR1, SIGALRM, the real-time signals, ...), are turned
// into bytes on a pipe that the front end's loop polls (the byte is the
// signal number), so that they are handled on that thread and not inside a
// handler. The same pipe carries the front end's own events (Post).
// Signals that were ignored when the router was made (as under nohup, or
// SIGPIPE, which the host ignores) stay ignored.
//
// Should the process die at once instead (a crash signal, a second
// termination signal, exit() from anywhere), the terminal is put back
// first: the saved terminal modes and a fixed string of terminal resets are
// written by async-signal-safe calls alone, then the signal takes its
// default course.
//
// Signal dispositions belong to the process, so this state is the
// process's too: one router at a time.

#include <cstdint>
#include <string_view>
#include <termios.h>

namespace orvix {

class SignalRouter {
public:
    SignalRouter();
    ~SignalRouter();
    SignalRouter(const SignalRouter&) = delete;
    SignalRouter& operator=(const SignalRouter&) = delete;

    // The read end of the pipe.
    int fd() const;
    // Any thread: puts an event byte on the pipe (codes of 128 and up, so
    // that none is mistaken for a signal).
    void Post(uint8_t code);

    // Arms the emergency restore: the modes to set on ttyFd and the bytes
    // to write to standard output.
    void ArmRestore(int ttyFd, const termios& modes, std::string_view bytes);
    // The terminal has been put back in order: nothing left to restore.
    void DisarmRestore();
    // Lets a stop signal take its default course (the process stops here),
    // then routes it again.
    void StopProcess(int signal);

    // True for the signals after which the process should end (by that
    // signal, once the terminal is put back).
    static bool Terminating(int signal);
};

} // namespace orvix
