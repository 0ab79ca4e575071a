#pragma once
// The background writer of one output (the row log, the trace, a capture):
// a thread that takes no signals (they are the host's business, on its own
// threads), writes through WriteAll, records the first failure, and ends
// without ever holding the run's end.
//
// One rule for every output, in two halves:
// - While the run goes on, an output that cannot take more makes its
//   producer drop and count where the source is live (WhenFull::Drop): a
//   live source cannot wait, and whatever waits behind it loses bytes
//   that matter more. A recorded source waits for room (WhenFull::Wait),
//   which is what keeps a replay whole; that wait ends as soon as the end
//   of the run is asked for, however it is asked (StopHolding).
// - At the end, the writer writes what is left while its output takes it;
//   once a write has waited kStalledFor without the output taking a byte
//   (at once, when it had already waited that long), or kMostAtEnd after
//   the end began, what is still unwritten is given up and counted. A
//   regular file always takes what it is given (or fails), so it is
//   written whole.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "host/WriteAll.h"

namespace orvix {

// What a producer does when its output's queue is full.
enum class WhenFull {
    Wait, // a recorded source: waits for room, until the end is asked for
    Drop, // a live source: the bytes or rows are dropped and counted
};

// Opens PATH for an output (created, or emptied when it exists); "-" is
// standard output. Returns the descriptor, or -1 with a one-line reason
// that names the output `what` writes ("the log", "the trace").
int OpenOutputFile(const std::string& path, std::string_view what, std::string& error);

class OutputWriter {
public:
    static constexpr std::chrono::milliseconds kStalledFor{100};
    static constexpr std::chrono::milliseconds kMostAtEnd{1000};

    // Writes to fd, closed at the end when `closeAtEnd`. `failed` is called
    // once, on the writing thread, with the errno of the first write that
    // failed (EPIPE when the reader went away).
    OutputWriter(int fd, bool closeAtEnd, std::function<void(int)> failed = {});
    // Joins as Join does.
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Starts the thread, which runs `loop` until it returns.
    void Start(std::function<void()> loop);

    // The writing thread (or the owner, before Start): all of `bytes`, at
    // `offset` when it is not negative. Nothing more is written once a
    // write has failed or the output was given up.
    WriteResult Write(std::span<const uint8_t> bytes, int64_t offset = -1);
    WriteResult Write(std::string_view bytes);

    // Once the loop has been told to end (by its owner's own means): waits
    // for it while the output takes what is left, gives the output up when
    // it stalls (the loop's writes return at once), joins the thread and
    // closes the descriptor. Idempotent.
    void Join();

    // Waits on `wake` (notified by the owner as things change) until
    // `done()` holds, or the output has taken nothing for kStalledFor:
    // false then. For a writer's Sync, so that it never waits on a
    // stalled reader.
    template <class Done>
    bool WaitWhileMoving(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Done done)
    {
        while (!done()) {
            if (error_.load(std::memory_order_relaxed) != 0 || givenUp() || Stalled())
                return false;
            wake.wait_for(lock, kGiveUpTick);
        }
        return true;
    }

    // The errno of the first failed write, 0 while none failed (any thread).
    int error() const { return error_.load(); }
    // Whether the output was given up at the end (any thread).
    bool givenUp() const { return giveUp_.load(std::memory_order_acquire); }
    int fd() const { return fd_; }

private:
    // Whether a write has waited kStalledFor with nothing taken.
    bool Stalled() const;

    const int fd_;
    const bool closeAtEnd_;
    const bool mayStall_; // a pipe, FIFO, socket, terminal or device
    std::function<void(int)> failed_;
    std::atomic<int> error_{0};
    std::atomic<bool> giveUp_{false};
    // Since when the write under way has waited with nothing taken (the
    // steady clock's count); 0 while no write is under way.
    std::atomic<int64_t> waitingSince_{0};

    std::mutex mutex_;
    std::condition_variable ended_;
    bool loopEnded_ = false;
    bool joined_ = false;
    std::thread thread_;
};

} // namespace orvix
