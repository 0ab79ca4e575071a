#pragma once
// --capture PATH: every byte the source delivers, written to PATH as it
// arrives, by a thread of its own so that the source and the program never
// wait for the disk: a Standard MIDI File (format 0, 480 ticks a quarter
// note at 120 BPM) for .mid and .smf, raw bytes otherwise.
//
// The file is flushed at least once a second, an SMF with its end of track
// and track length brought up to date each time and whole after every write
// (SmfCapture), so that even a process killed outright, or a disk that
// fills, leaves a readable file that lacks at most the last second before.
// Finish ends the file properly.
//
// The writer is an OutputWriter: while more than 16 MB wait
// for it (a FIFO whose reader stopped), a live source's bytes are dropped
// and counted, and a recorded source waits until the end is coming.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/inlet/InletTap.h"
#include "host/output/OutputWriter.h"
#include "host/output/ProducerHold.h"

namespace orvix {

class CaptureFile;
class Inlet;

// Raw bytes it takes as they came (InletTap); a .mid capture takes them
// framed (InletMessageTap), to write each message as an event.
class Capture final : public InletTap, public InletMessageTap {
public:
    // Creates PATH (an existing file is overwritten only with `force`) and
    // starts the writer; null with the reason in `error`.
    static std::unique_ptr<Capture> Open(const std::string& path, bool force, std::string& error);
    ~Capture() override;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Before the source starts: what it does while the writer is far behind.
    void SetWhenFull(WhenFull whenFull) { hold_.SetWhenFull(whenFull); }
    // Any thread: the run is ending; from now on the source never waits.
    void StopHolding() { hold_.StopHolding(); }
    // Bytes that never reached the file: dropped while the writer was far
    // behind, or given up at the end (whole once Finish has returned).
    uint64_t lost() const;

    // Before the source starts: the capture becomes one of the inlet's
    // taps, of the kind its file takes.
    void TapOn(Inlet& inlet);

    // On the source's thread: the bytes are handed to the writer.
    void Delivered(std::span<const uint8_t> bytes) override;
    // Bytes with the source's own time (a file replayed, however fast): a
    // .mid capture keeps those times, counted from the first such byte.
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) override;
    // The same, framed (a .mid capture).
    void Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages,
                const SourceTime* time) override;

    // Before the source starts: its bytes reach the card one by one at this
    // rate, later than the source hands them over, so each is given the
    // time it reaches the card; a replay of the capture then paces them
    // as the run did.
    void PaceAt(unsigned bytesPerSecond);

    // Called once, on the writer's thread, when a write fails.
    void OnFailure(std::function<void()> failed);
    // Writes what is left, ends the file and stops the writer (once); false
    // with the reason when the capture could not be written.
    bool Finish(std::string& error);

    static constexpr std::chrono::milliseconds kFlushEvery{500};

private:
    struct Chunk {
        uint64_t atMicroseconds; // of its first byte
        std::size_t length;
        double microsecondsPerByte; // paced: the time from one byte to the next
        std::size_t parts;          // framed: how many of parts_ are its
    };
    // A message the inlet framed, as a .mid capture queues it: it stands
    // where the one before it in its chunk ended.
    struct Part {
        uint16_t length;
        uint8_t flags;
        uint8_t status;
    };
    enum PartFlag : uint8_t { kStarts = 1, kWhole = 2, kRunning = 4, kCutsShort = 8 };
    // The bytes that wait for the writer, with their parts.
    std::size_t waiting() const { return bytes_.size() + parts_.size() * sizeof(Part); }

    Capture(std::string path, int fd);
    void Deliver(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, const SourceTime* time);
    void Writer();
    void Fail(const std::string& why);

    const std::string path_;
    OutputWriter out_;
    std::unique_ptr<CaptureFile> file_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // the writer
    std::condition_variable space_; // a source that waits for the writer
    bool started_ = false;
    std::chrono::steady_clock::time_point start_{};
    std::optional<std::chrono::steady_clock::duration> sourceZero_; // the source time of the first timed byte
    double microsecondsPerByte_ = 0; // paced sources
    uint64_t pacedNext_ = 0;         // when the next paced byte reaches the card
    std::vector<uint8_t> bytes_;
    std::vector<Part> parts_; // of a .mid capture
    std::vector<Chunk> chunks_;
    bool stopping_ = false;
    bool failed_ = false;
    ProducerHold hold_{mutex_, space_};
    uint64_t lost_ = 0;
    std::string error_;
    std::function<void()> onFailure_;

    bool smf_ = false; // the file takes messages
    bool finished_ = false;
};

} // namespace orvix
