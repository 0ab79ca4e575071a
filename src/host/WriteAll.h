#pragma once
// Writing the host's output (dumps, logs, traces, captures, the terminal):
// every byte, or a reason, or, for a writer that was told to give up, as
// many as the output took by then. The host ignores SIGPIPE, so a reader
// that has gone away shows as EPIPE here rather than ending the process.
//
// A descriptor made non-blocking (by us or by whoever passed it) answers
// EAGAIN when full: WriteAll then waits in poll until it takes more. With a
// `giveUp` flag, an output that may wait on a reader (a pipe, FIFO, socket,
// terminal or device) is never written more than it can take at once, so
// that the writer sees the flag within kGiveUpTick however long the reader
// stops; a regular file is written as it comes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvix {

struct WriteResult {
    int error = 0;           // errno of the write that failed; 0 when all was written
    std::size_t written = 0; // bytes the output took
    bool gaveUp = false;     // the writer was told to give up before all was taken

    bool ok() const { return error == 0 && !gaveUp; }
    // The reader has gone away (a pipe closed at its far end): not an error
    // to report, only the end of that output.
    bool readerGone() const;
    // "No space left on device", for a message.
    std::string reason() const;
};

struct WriteOptions {
    // Where in the file to write (pwrite); negative: at the descriptor's
    // position.
    int64_t offset = -1;
    // Set by another thread: stop waiting for the output and return.
    const std::atomic<bool>* giveUp = nullptr;
};

// How often a writer that waits for its output looks at its giveUp flag.
inline constexpr std::chrono::milliseconds kGiveUpTick{10};

// Writes all of `bytes` to fd, going on after short writes, interrupted
// calls and a full non-blocking descriptor.
WriteResult WriteAll(int fd, std::span<const uint8_t> bytes, const WriteOptions& options = {});
WriteResult WriteAll(int fd, std::string_view bytes, const WriteOptions& options = {});

} // namespace orvix
