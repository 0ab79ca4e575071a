#pragma once
// The terminal front end: runs the program on a CPU thread of its own and
// drives the terminal from the calling thread. It shows the modelled
// screen (at most kFrameRate frames a second, from snapshots that the CPU
// thread copies when asked, so a flood of bytes never waits for the
// terminal), types the terminal's keys into the modelled keyboard, beeps
// for the program's bells, and puts the terminal back whatever ends the
// process.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvix {

class Machine;
class ParkingClock;

class Terminal {
public:
    static constexpr int kFrameRate = 60;
    // How to give Ctrl-Break, for --help and the README.
    static constexpr std::string_view kBreakHelp =
        "Ctrl-Break: press Ctrl-\\ (or Ctrl-Break where the terminal passes it on as a break, as the "
        "Linux console does), or send the process SIGINT.";

    // Both stdin and stdout are terminals (and curses knows the terminal).
    static bool Available();
    // Rows of the controlling terminal (0 if unknown), for --display auto.
    static int Rows();

    // parking is the clock the machine waits by: a frame asked for while
    // the CPU thread is parked in an idle wait is copied on the terminal
    // thread, without waking it.
    Terminal(Machine& machine, ParkingClock& parking);

    // The host's line below the program's screen (or in the terminal's
    // title): asked for a few times a second on the terminal's thread.
    void SetHostLine(std::function<std::string()> line) { hostLine_ = std::move(line); }
    static constexpr int kHostLineRate = 4;
    // Called each time the screen is copied for the terminal, on the CPU
    // thread or on the terminal thread while the CPU thread is parked: the
    // host's chance to publish what only the CPU thread may read (the
    // program's counters) for its line.
    void SetCaptureHook(std::function<void()> hook) { captureHook_ = std::move(hook); }

    // Rows kept of what scrolled out of each pane, for the frozen view
    // (0: none kept). Allocated when Run starts.
    void SetHistory(unsigned rows) { historyRows_ = rows; }

    // Runs the program on a new CPU thread (runProgram calls machine.Run and
    // returns its exit code) and drives the terminal on the calling thread
    // until the program has ended; the terminal is restored whatever ends the
    // process. Returns the exit code. After the program's own end its last
    // screen stays on the terminal with the cursor where the program left
    // it. A signal that would end the process (SIGTERM, SIGHUP, SIGQUIT,
    // SIGUSR1, ...) stops the program at its next interrupt window and then
    // ends the process by that signal, after the terminal has been put back
    // and `beforeSignalEnd` has run (the host's own end of the run).
    int Run(const std::function<int()>& runProgram, const std::function<void()>& beforeSignalEnd = {});

    // Frames drawn by the last Run.
    uint64_t frames() const { return frames_; }

private:
    struct Outcome {
        int exitCode = 0;
        int signal = 0; // a termination signal that ended the run
    };
    Outcome RunSession(const std::function<int()>& runProgram);

    Machine& machine_;
    ParkingClock& parking_;
    std::function<std::string()> hostLine_;
    std::function<void()> captureHook_;
    unsigned historyRows_ = 0;
    uint64_t frames_ = 0;
};

} // namespace orvix
