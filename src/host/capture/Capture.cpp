/*
 * Queues a source's bytes under one mutex and has a second thread write them to a file, raw or as
 * MIDI events. Open creates the file, picks the layout and starts Writer; the tap methods end in
 * Deliver, which gives each chunk a time and appends to three queues (bytes, parts, chunks).
 * Writer swaps the queues out, feeds each chunk to the CaptureFile and flushes it. The queues must
 * be filled, swapped and cleared together, since a chunk holds only counts into the other two.
 * Finish sets the stop flag, then joins the writer before the file object goes.
 */
#include "host/capture/Capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/Visible.h"
#include "host/WriteAll.h"
#include "host/capture/SmfCapture.h"
#include "host/inlet/Inlet.h"

namespace orvix {

namespace {

// The writer is woken early when this much is waiting; the source waits
// while ten times as much is.
constexpr std::size_t kWakeAt = 1 << 20;
constexpr std::size_t kMostWaiting = 16 << 20;

// Only the path's characters are lowered, so `ext` must be given in lower case: TAKE.MID matches
// .mid.
bool EndsWith(const std::string& path, const char* ext)
{
    const std::size_t n = std::strlen(ext);
    if (path.size() < n)
        return false;
    return std::equal(path.end() - long(n), path.end(), ext,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

// How the bytes are laid out in the file. Runs on the writer's thread.
class CaptureFile {
public:
    explicit CaptureFile(OutputWriter& out) : out_(out) {}
    virtual ~CaptureFile() = default;
    // False (errno set) when the file cannot be written.
    virtual bool Begin() = 0;
    // False when the bytes could not be written (errno set), or not all of
    // them before the output was given up (`taken` says how many went).
    // `messages`: what the inlet framed of the bytes, for a file that takes
    // them.
    virtual bool Add(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, uint64_t atMicroseconds,
                     double microsecondsPerByte, std::size_t& taken) = 0;
    // Everything so far onto the file, which is whole as it stands;
    // `nowMicroseconds` tells what is old enough to be cut, and at the
    // `last` flush everything is.
    virtual bool Flush(uint64_t nowMicroseconds, bool last) = 0;

protected:
    // Held by reference, so the writer must outlive the file object.
    OutputWriter& out_;
};

namespace {

class RawFile final : public CaptureFile {
public:
    using CaptureFile::CaptureFile;
    bool Begin() override { return true; }
    bool Add(std::span<const uint8_t> bytes, std::span<const FramedMessage>, uint64_t, double,
             std::size_t& taken) override
    {
        // A short write still reports how many bytes went, so that Writer counts only the
        // remainder as lost.
        const WriteResult result = out_.Write(bytes);
        taken = result.written;
        return result.ok();
    }
    // Add has already passed the bytes on, so nothing is held back here.
    bool Flush(uint64_t, bool) override { return true; }
};

// A Standard MIDI File, laid out by SmfCapture.
class SmfFile final : public CaptureFile, PositionedWriter {
public:
    explicit SmfFile(OutputWriter& out) : CaptureFile(out), smf_(*this) {}

    bool Begin() override { return smf_.Begin(); }
    bool Add(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, uint64_t atMicroseconds,
             double microsecondsPerByte, std::size_t& taken) override
    {
        // The encoder keeps the bytes in memory until a flush, so this step reports no failure and
        // counts them all as taken; a write error first shows in Flush.
        smf_.Add(bytes, messages, atMicroseconds, microsecondsPerByte);
        taken = bytes.size();
        return true;
    }
    bool Flush(uint64_t nowMicroseconds, bool last) override { return smf_.Flush(nowMicroseconds, last); }

private:
    bool WriteAt(std::span<const uint8_t> bytes, uint64_t offset) override
    {
        // SmfCapture goes back over bytes already in the file, so each write names its own offset.
        return out_.Write(bytes, int64_t(offset)).ok();
    }

    SmfCapture smf_;
};

} // namespace

std::unique_ptr<Capture> Capture::Open(const std::string& path, bool force, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL), 0666);
    if (fd < 0) {
        // Saved before stat, which may set errno itself. The directory test comes first because
        // without `force` a directory also answers EEXIST, and the advice to use --force would not
        // help there.
        const int failed = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            error = "--capture " + Visible(path) + ": is a directory; give the path of a file";
        else if (failed == EEXIST)
            error = "--capture " + Visible(path) + ": the file exists (--force overwrites it)";
        else
            error = "--capture: cannot create " + Visible(path) + ": " + std::strerror(failed);
        return nullptr;
    }
    std::unique_ptr<Capture> capture(new Capture(path, fd));
    capture->smf_ = EndsWith(path, ".mid") || EndsWith(path, ".smf");
    if (capture->smf_)
        capture->file_ = std::make_unique<SmfFile>(capture->out_);
    else
        capture->file_ = std::make_unique<RawFile>(capture->out_);
    // Runs on the caller's thread before Start, so a MIDI file whose opening bytes cannot be
    // written is reported by Open and not through OnFailure.
    if (!capture->file_->Begin()) {
        error = "--capture: cannot write " + Visible(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    // The raw pointer stays good for the thread's life: moving the unique_ptr leaves the object
    // where it is, and the destructor joins the thread through Finish.
    capture->out_.Start([raw = capture.get()] { raw->Writer(); });
    return capture;
}

Capture::Capture(std::string path, int fd) : path_(std::move(path)), out_(fd, true) {}

Capture::~Capture()
{
    std::string ignored;
    Finish(ignored);
}

void Capture::TapOn(Inlet& inlet)
{
    // Capture derives from both tap types; the cast picks the one to register, so the inlet is
    // given just one of them.
    if (smf_)
        inlet.AddTap(static_cast<InletMessageTap&>(*this));
    else
        inlet.AddTap(static_cast<InletTap&>(*this));
}

void Capture::Delivered(std::span<const uint8_t> bytes) { Deliver(bytes, {}, nullptr); }

void Capture::DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) { Deliver(bytes, {}, &time); }

void Capture::Framed(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, const SourceTime* time)
{
    Deliver(bytes, messages, time);
}

void Capture::Deliver(std::span<const uint8_t> bytes, std::span<const FramedMessage> messages, const SourceTime* time)
{
    // Taken before the wait below, so a source held back by a full queue still gets the time its
    // bytes arrived.
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    const auto mayWait = [&] { return hold_.mayWait() && !failed_ && !stopping_; };
    // Room is checked before the chunk goes in, so one chunk may carry the queue past the limit. A
    // source that may wait sleeps until there is room or waiting is no longer allowed; one that
    // may not falls through at once, and its chunk is dropped whole and counted.
    space_.wait(lock, [&] { return waiting() < kMostWaiting || !mayWait(); });
    if (failed_ || stopping_)
        return;
    if (waiting() >= kMostWaiting) {
        lost_ += bytes.size();
        return;
    }
    uint64_t at = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count());
    double perByte = microsecondsPerByte_;
    if (time) {
        // The source's time already says when each byte reaches the card;
        // never earlier than the bytes before.
        if (!sourceZero_)
            sourceZero_ = time->at;
        at = uint64_t(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(time->at - *sourceZero_).count()));
        perByte = std::chrono::duration<double, std::micro>(time->perByte).count();
        // Keeps chunks in order even when source times run back: at 320 microseconds a byte, three
        // bytes at 1000 move pacedNext_ to 1960, and a chunk stamped 1500 is then moved to 1960.
        at = std::max(at, pacedNext_);
        pacedNext_ = at + uint64_t(double(bytes.size()) * perByte);
    } else if (perByte > 0) {
        // A chunk that arrives while earlier bytes are still on their way starts when they are
        // through; after a pause pacedNext_ lies in the past and the arrival time wins.
        at = std::max(at, pacedNext_);
        pacedNext_ = at + uint64_t(double(bytes.size()) * perByte);
    }
    chunks_.push_back({at, bytes.size(), perByte, messages.size()});
    // Offsets are not queued: Writer rebuilds them by adding up lengths, so the messages must
    // cover the chunk from its start without gaps.
    for (const FramedMessage& message : messages)
        parts_.push_back({uint16_t(message.length),
                          uint8_t((message.starts ? kStarts : 0) | (message.whole ? kWhole : 0) |
                                  (message.running ? kRunning : 0) | (message.cutsShort ? kCutsShort : 0)),
                          message.status});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // Below this size no signal is sent; the writer finds the bytes when its timed wait runs out.
    if (waiting() >= kWakeAt)
        wake_.notify_one();
}

uint64_t Capture::lost() const
{
    std::lock_guard lock(mutex_);
    return lost_;
}

void Capture::PaceAt(unsigned bytesPerSecond)
{
    std::lock_guard lock(mutex_);
    // 3125 bytes a second gives 320 microseconds a byte; 0 turns pacing off, and chunks keep their
    // arrival time.
    microsecondsPerByte_ = bytesPerSecond > 0 ? 1e6 / bytesPerSecond : 0;
}

void Capture::OnFailure(std::function<void()> failed)
{
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(failed);
}

void Capture::Writer()
{
    std::vector<uint8_t> bytes;
    std::vector<Part> parts;
    std::vector<FramedMessage> messages; // a chunk's parts, as the file takes them
    messages.reserve(InletStage::kChunk);
    std::vector<Chunk> chunks;
    for (;;) {
        bool stop = false;
        uint64_t now = 0;
        {
            std::unique_lock lock(mutex_);
            // The wait ends after kFlushEvery even with nothing queued, so a message the encoder
            // holds can still grow old enough to be cut at a flush.
            wake_.wait_for(lock, kFlushEvery, [&] { return stopping_ || waiting() >= kWakeAt; });
            // Swapping keeps the lock short, as the file is written after it is released. The stop
            // flag is read under the same lock: Deliver queues nothing once it is set, so a batch
            // taken with it set is the last.
            bytes.swap(bytes_);
            parts.swap(parts_);
            chunks.swap(chunks_);
            stop = stopping_;
            if (started_)
                now = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
        }
        space_.notify_all();
        std::size_t at = 0;          // of the chunk
        std::size_t partsAt = 0;     // of its parts
        std::size_t done = 0;        // bytes handed to the file
        bool ok = true;
        for (const Chunk& chunk : chunks) {
            if (ok) {
                messages.clear();
                // Parts of 3, 2 and 3 bytes get the offsets 0, 3 and 5.
                uint32_t offset = 0;
                for (std::size_t i = partsAt; i < partsAt + chunk.parts; ++i) {
                    const Part& part = parts[i];
                    FramedMessage message;
                    message.offset = offset;
                    message.length = part.length;
                    message.status = part.status;
                    message.kind = part.status ? MidiStatusInfo(part.status).kind : MidiKind::None;
                    message.starts = part.flags & kStarts;
                    message.whole = part.flags & kWhole;
                    message.running = part.flags & kRunning;
                    message.cutsShort = part.flags & kCutsShort;
                    messages.push_back(message);
                    offset += part.length;
                }
                std::size_t taken = 0;
                ok = file_->Add(std::span<const uint8_t>(bytes).subspan(at, chunk.length), messages,
                                chunk.atMicroseconds, chunk.microsecondsPerByte, taken);
                done += taken;
            }
            at += chunk.length;
            partsAt += chunk.parts;
        }
        // At the end everything pending goes out, however recent.
        ok = ok && file_->Flush(now, stop);
        if (!ok && out_.givenUp()) {
            // The output stalled at the end: what it did not take is lost,
            // and said, but the capture did not fail.
            std::lock_guard lock(mutex_);
            // With 1000 bytes in the batch, 600 taken and 50 queued since, 450 are added.
            lost_ += bytes.size() - done + bytes_.size();
            bytes_.clear();
            parts_.clear();
            chunks_.clear();
            return;
        }
        bytes.clear();
        parts.clear();
        chunks.clear();
        if (!ok) {
            Fail(std::strerror(errno));
            return;
        }
        if (stop)
            return;
    }
}

void Capture::Fail(const std::string& why)
{
    std::function<void()> failed;
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        error_ = "cannot write the capture " + Visible(path_) + ": " + why;
        // Copied under the lock but called after its release, so the callback may use methods that
        // take the mutex, such as lost. It must not call Finish, which joins the thread this runs
        // on.
        failed = onFailure_;
        bytes_.clear();
        parts_.clear();
        chunks_.clear();
    }
    space_.notify_all();
    if (failed)
        failed();
}

bool Capture::Finish(std::string& error)
{
    // A second call, such as the destructor's, skips the shutdown and reports the stored result.
    // The mutex does not cover finished_, so calls must not overlap.
    if (!finished_) {
        finished_ = true;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        space_.notify_all();
        // The writer thread uses file_ until it returns, so the join must come before the reset;
        // lost_ is final only from here on.
        out_.Join();
        file_.reset();
    }
    std::lock_guard lock(mutex_);
    error = error_;
    return !failed_;
}

} // namespace orvix
