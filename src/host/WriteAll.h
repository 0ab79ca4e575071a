#pragma once
// Writing the host's output (dumps, captures): every byte or a reason.
// The host ignores SIGPIPE, so a reader that has gone away shows as EPIPE
// here rather than ending the process.

#include <string>
#include <string_view>

namespace orvix {

struct WriteResult {
    int error = 0; // errno of the write that failed; 0 when all was written

    bool ok() const { return error == 0; }
    // The reader has gone away (a pipe closed at its far end): not an error
    // to report, only the end of that output.
    bool readerGone() const;
    // "No space left on device", for a message.
    std::string reason() const;
};

// Writes all of `bytes` to fd, going on after short writes and interrupted
// calls.
WriteResult WriteAll(int fd, std::string_view bytes);

} // namespace orvix
