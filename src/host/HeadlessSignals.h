#pragma once
// Signals in a headless run, taken on a thread of their own: SIGINT is
// Ctrl-Break, and every signal that would end the process by default
// (host/EndingSignals.h) stops the program at its next window with exit
// code 128 plus the signal, so the dump and the statistics are still
// printed. Signals ignored at the start (as under nohup) stay ignored.
//
// The signals are blocked in the calling thread before the watcher starts;
// block them (Block) before any other thread starts, so that every thread
// inherits the mask and none of them can take one. The watcher reads them
// from a signalfd and is stopped through a pipe of its own, so no signal a
// user may send can end it.

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace orvix {

class Machine;

class HeadlessSignals {
public:
    HeadlessSignals() = default;
    ~HeadlessSignals();
    HeadlessSignals(const HeadlessSignals&) = delete;
    HeadlessSignals& operator=(const HeadlessSignals&) = delete;

    // Blocks the signals in the calling thread, and so in every thread it
    // starts from then on; one that comes meanwhile waits for the watcher.
    static sigset_t Block();

    // Blocks the signals and starts the watcher; false with the reason in
    // `error` when it cannot.
    bool Start(Machine& machine, std::string& error);
    // The last ending signal taken (SIGINT aside, which is Ctrl-Break); 0
    // for none. Any thread.
    int taken() const { return taken_.load(std::memory_order_acquire); }

private:
    void Watch(Machine& machine);

    std::atomic<int> taken_{0};
    int signalFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace orvix
