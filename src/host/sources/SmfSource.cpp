#include "host/sources/SmfSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "host/Visible.h"
#include "host/WriteAll.h"
#include "host/sources/SmfReader.h"
#include "host/sources/ThreadedSource.h"

namespace orvix {

namespace {

// A regular file, read by position as it plays.
class FileBytes final : public SmfBytes {
public:
    FileBytes(int fd, std::size_t size) : fd_(fd), size_(size) {}
    ~FileBytes() override { ::close(fd_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::size_t size() const override { return size_; }
    std::span<const uint8_t> Fetch(std::size_t at, std::span<uint8_t> buffer) override
    {
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), off_t(at));
            if (n > 0)
                return buffer.first(std::size_t(n));
            if (n == 0 || errno != EINTR)
                return {};
        }
    }
    bool held() const override { return false; }

private:
    int fd_;
    std::size_t size_;
};

class SmfSource final : public ThreadedSource {
public:
    SmfSource(std::unique_ptr<SmfBytes> file, std::unique_ptr<SmfPlayer> player, std::string name,
              const SourceOptions& options)
        : ThreadedSource(options.clock),
          max_(options.rateGiven && options.rate.max()),
          file_(std::move(file)),
          player_(std::move(player)),
          name_(std::move(name))
    {
        block_.reserve(2 * kBlock);
        runs_.reserve(kBlock);
    }
    ~SmfSource() override { Stop(); }

    // In real time the source keeps the file's time, so the wire lets each
    // byte through as it comes.
    Pacing pacing() const override
    {
        return max_ ? Pacing{MidiWire::Kind::Gated, 0} : Pacing{MidiWire::Kind::Recorded, 0, true};
    }

private:
    // Events at the same time go out in one push, up to about this many bytes.
    static constexpr std::size_t kBlock = 4096;

    void Body(Inlet& inlet) override
    {
        if (!max_ && !inlet.WaitListening())
            return;
        const Clock::TimePoint start = clock().Now();
        auto due = [&](uint64_t microseconds) { return start + std::chrono::microseconds(microseconds); };
        // Each push carries the file's time of its events, whatever the
        // pace: the tempo, the log and the trace read the song's times even
        // at max. The block holds the events of one time (and the first of
        // the next, once read).
        std::vector<uint8_t>& block = block_;
        uint64_t blockAt = 0;
        auto send = [&](std::size_t count) {
            if (!max_ && !SleepUntil(due(blockAt)))
                return false;
            const bool open = inlet.Push(std::span<const uint8_t>(block).first(count),
                                        SourceTime{std::chrono::microseconds(blockAt)});
            block.erase(block.begin(), block.begin() + std::ptrdiff_t(count));
            return open;
        };
        uint64_t at = 0;
        if (max_ && inlet.TakesRuns()) {
            if (!PlayInRuns(inlet))
                return;
        } else {
            for (;;) {
                const std::size_t before = block.size();
                if (!player_->Next(block, at))
                    break;
                if (before > 0 && at != blockAt && !send(before))
                    return;
                blockAt = at;
                if (block.size() >= kBlock && !send(block.size()))
                    return;
            }
            if (!block.empty() && !send(block.size()))
                return;
        }
        if (const std::optional<SmfDamage>& damage = player_->damagedLater())
            notices().Post(SourceState::Failed, "smf:" + name_ + " changed while it played: a track ends at byte " +
                                                    std::to_string(damage->offset) + ": " + damage->what);
        if (!max_)
            SleepUntil(due(player_->endMicroseconds())); // the file ends when its last track does
    }

    // At max, where nothing waits for an event's time: about kBlock bytes of
    // events of many times in one push, each time a run of its own, so that
    // the taps see the pushes a time each as above at a fraction of the
    // cost a push. False when the wire was closed.
    bool PlayInRuns(Inlet& inlet)
    {
        std::vector<uint8_t>& block = block_;
        std::vector<InletRun>& runs = runs_;
        uint64_t at = 0;
        for (;;) {
            const bool more = player_->Next(block, at);
            if (more) {
                if (runs.empty() || runs.back().time.at != std::chrono::microseconds(at))
                    runs.push_back({block.size(), SourceTime{std::chrono::microseconds(at)}});
                else
                    runs.back().end = block.size();
            }
            if ((!more || block.size() >= kBlock) && !runs.empty()) {
                if (!inlet.PushRuns(block, runs))
                    return false;
                block.clear();
                runs.clear();
            }
            if (!more)
                return true;
        }
    }

    bool max_;
    std::unique_ptr<SmfBytes> file_;
    std::unique_ptr<SmfPlayer> player_;
    std::string name_;
    std::vector<uint8_t> block_;
    std::vector<InletRun> runs_; // PlayInRuns's: at most one an event, of fewer than kBlock
};

// An unlinked file of our own for a stream, in $TMPDIR or /tmp: a stream
// is read in whole before it plays, and held there rather than in memory,
// so that it is read by position as it plays just as a regular file is.
int SpoolFile(std::string& error)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without O_TMPFILE: a named file, gone at once.
        std::string name = dir + "/orvix-smf-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        error = "cannot make a file in " + Visible(dir) + " to hold it: " + std::strerror(errno);
    return fd;
}

// Copies a stream as far as the reader looks (SmfExtent) into `spool`: a
// stream without end (a device, a FIFO that is fed forever) is cut off as
// soon as its first bytes are no MIDI file, or once it is larger than any
// could be. Its size, or nothing with the reason.
std::optional<std::size_t> SpoolStream(int fd, int spool, std::string& error)
{
    SmfExtent extent;
    std::size_t size = 0;
    const auto read = [spool](std::size_t at, std::span<uint8_t> into) {
        if (::pread(spool, into.data(), into.size(), off_t(at)) != ssize_t(into.size()))
            std::fill(into.begin(), into.end(), 0);
    };
    uint8_t chunk[1 << 16];
    while (!extent.Enough(size, read)) {
        // One byte past the largest file tells it is too large; no more is read.
        const std::size_t room = std::min(sizeof chunk, kLargestSmf + 1 - size);
        const ssize_t n = ::read(fd, chunk, room);
        if (n > 0) {
            const WriteResult written = WriteAll(spool, std::span<const uint8_t>(chunk, std::size_t(n)),
                                                 {int64_t(size)});
            if (!written.ok()) {
                error = "cannot hold it: " + written.reason();
                return std::nullopt;
            }
            size += std::size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = std::strerror(errno);
            return std::nullopt;
        }
    }
    return size;
}

// A regular file is read by position as it plays; anything else (a FIFO, a
// device) cannot be read twice, so it is copied in whole to a spool file
// first and read there.
std::unique_ptr<SmfBytes> OpenFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "it is a directory";
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return std::make_unique<FileBytes>(fd, std::size_t(info.st_size));
    }
    const int spool = SpoolFile(error);
    if (spool < 0) {
        ::close(fd);
        return nullptr;
    }
    const std::optional<std::size_t> size = SpoolStream(fd, spool, error);
    ::close(fd);
    if (!size) {
        ::close(spool);
        return nullptr;
    }
    return std::make_unique<FileBytes>(spool, *size);
}

} // namespace

std::unique_ptr<Source> MakeSmfSource(const std::string& path, const SourceOptions& options, std::string& error)
{
    std::string why;
    std::unique_ptr<SmfBytes> file = OpenFile(path, why);
    if (!file) {
        error = "cannot read " + Visible(path) + ": " + why;
        return nullptr;
    }
    auto player = std::make_unique<SmfPlayer>();
    SmfDamage damage;
    if (!player->Open(*file, damage)) {
        error = Visible(path) + " is damaged at byte " + std::to_string(damage.offset) + ": " + damage.what;
        return nullptr;
    }
    const std::optional<std::size_t> cutShortAt = player->cutShortAt();
    const std::optional<std::size_t> lengthPastEndAt = player->lengthPastEndAt();
    auto source = std::make_unique<SmfSource>(std::move(file), std::move(player), Visible(path), options);
    if (cutShortAt)
        source->notices().Post(SourceState::Connected, "smf:" + Visible(path) +
                                                           ": the last track is cut short at byte " +
                                                           std::to_string(*cutShortAt) + "; played what is whole");
    else if (lengthPastEndAt)
        source->notices().Post(SourceState::Connected, "smf:" + Visible(path) +
                                                           ": the last track's length, at byte " +
                                                           std::to_string(*lengthPastEndAt) +
                                                           ", runs past the end of the file; played the track "
                                                           "to its end-of-track");
    return source;
}

} // namespace orvix
