#pragma once
// Ends a run that is still opening what it reads and writes. An open can
// wait without end (a FIFO waits for its other end; a device may never
// answer), and the machine that would attend signals and --timeout is not
// running yet. So while the host opens, this thread takes the ending
// signals (headless: they are blocked already) and watches the deadline,
// and on either it reports and ends the process at once: nothing has run
// that needs undoing. An open that takes longer than a second is said on
// standard error, so a user sees what the run waits for.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orvix {

class OpeningWatch {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    // Called on the watch's thread just before the process ends with
    // exitCode (124 for the deadline, 255 for SIGINT as for a break, 128
    // plus any other signal).
    using EndHook = std::function<void(int exitCode, std::string_view why)>;

    // takeSignals: read the ending signals (blocked by HeadlessSignals::Block
    // before this) from a signalfd of the watch's own. first: what the host
    // opens first, known before the watch's thread starts, so a deadline
    // that has passed already says what it ended.
    OpeningWatch(bool takeSignals, Deadline deadline, std::string first, EndHook onEnd);
    ~OpeningWatch();
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    // What the host opens now ("the log f"), said if it takes long.
    void Opening(std::string what);
    // The opens are done: the watch ends, and signals that come from here
    // on wait for whoever reads them next.
    void Stop();

    static constexpr std::chrono::seconds kSayAfter{1};

private:
    void Watch();

    EndHook onEnd_;
    Deadline deadline_;
    int signalFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::string what_;
    std::chrono::steady_clock::time_point since_;
    bool said_ = false;
    std::thread thread_;
};

} // namespace orvix
