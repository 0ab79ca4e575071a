#pragma once
// The layout of a .mid capture: a format 0 file (480 ticks a quarter note
// at 120 BPM) whose one track grows at every flush and is a whole, readable
// file after each step of each flush, so that a disk that fills or a process
// killed part way leaves every flush before it readable:
//   1. the new events, less their first four bytes, and a new end of track
//      go after the old end of track: the file's track still ends there;
//   2. the track's length takes in the new bytes: still the old end of
//      track ends the track;
//   3. the first four bytes of the new events go over the old end of
//      track: the track now ends with the new end of track.
// A disk that fills can only cut step 1 short, which leaves bytes after the
// track that a reader does not look at; steps 2 and 3 write over bytes the
// file holds already. The final file is the same as if each flush had
// written its events over the old end of track at once.
// Runs on the capture's writer thread; no I/O of its own.

#include <cstdint>
#include <span>
#include <vector>

#include "host/capture/SmfTrackEncoder.h"

namespace orvix {

// Where the bytes go.
class PositionedWriter {
public:
    virtual ~PositionedWriter() = default;
    // Writes all of `bytes` at `offset`; false (errno set) when it could
    // not, having perhaps written some of them.
    virtual bool WriteAt(std::span<const uint8_t> bytes, uint64_t offset) = 0;
};

class SmfCapture {
public:
    explicit SmfCapture(PositionedWriter& out) : out_(out) {}

    // The header, the tempo and the end of track: false (errno set) when
    // they could not be written.
    bool Begin();
    // As SmfTrackEncoder::Add.
    void Add(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, uint64_t atMicroseconds,
             double microsecondsPerByte = 0)
    {
        encoder_.Add(bytes, messages, atMicroseconds, microsecondsPerByte);
    }
    // The events so far onto the file, which is whole as it stands;
    // `nowMicroseconds` tells what is old enough to be cut, and at the
    // `last` flush everything is. False (errno set) when a write failed.
    bool Flush(uint64_t nowMicroseconds, bool last);

    // A message not complete after this long goes out as it stands.
    static constexpr uint64_t kCutAfter = 200'000;

private:
    bool Write();

    PositionedWriter& out_;
    SmfTrackEncoder encoder_;
    std::vector<uint8_t> events_;
    uint64_t end_ = 0; // where the end of track stands
};

} // namespace orvix
