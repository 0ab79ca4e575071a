#include "host/sources/SmfSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "host/Visible.h"
#include "host/sources/SmfReader.h"
#include "host/sources/ThreadedSource.h"

namespace orvix {

namespace {

class SmfSource final : public ThreadedSource {
public:
    SmfSource(SmfSong song, const SourceOptions& options)
        : ThreadedSource(options.clock), max_(options.rateGiven && options.rate.max), song_(std::move(song))
    {
    }
    ~SmfSource() override { Stop(); }

    // In real time the source keeps the file's time, so the wire lets each
    // byte through as it comes.
    Pacing pacing() const override { return max_ ? Pacing{MidiWire::Kind::Gated, 0} : Pacing{MidiWire::Kind::Recorded, 0, true}; }

private:
    void Body(MidiWire& wire) override
    {
        if (!max_ && !wire.WaitListening())
            return;
        const Clock::TimePoint start = clock().Now();
        auto due = [&](uint64_t microseconds) { return start + std::chrono::microseconds(microseconds); };
        // Each event carries the file's time of it, whatever the pace: the
        // tempo, the log and the trace read the song's times even at max.
        for (const SmfEvent& event : song_.events) {
            if (!max_ && !SleepUntil(due(event.atMicroseconds)))
                return;
            if (!wire.Push(song_.Bytes(event), SourceTime{std::chrono::microseconds(event.atMicroseconds)}))
                return;
        }
        if (!max_)
            SleepUntil(due(song_.endMicroseconds)); // the file ends when its last track does
    }

    bool max_;
    SmfSong song_;
};

// Room for `size` bytes, doubling but never past one byte more than the
// largest file, and going there straight when a doubling after this one
// would, so that a stream without end never holds much more than that.
void Grow(std::vector<uint8_t>& bytes, std::size_t size)
{
    constexpr std::size_t kMost = kLargestSmf + 1;
    std::size_t capacity = std::max<std::size_t>(2 * bytes.capacity(), 1 << 16);
    if (2 * capacity > kMost)
        capacity = kMost;
    bytes.reserve(std::max(capacity, size));
}

// Reads the file as far as the reader looks (SmfExtent): a stream without
// end (a device, a FIFO that is fed forever) is cut off as soon as its
// first bytes are no MIDI file, or once it is larger than any could be.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ::close(fd);
            error = "it is a directory";
            return false;
        }
        if (S_ISREG(info.st_mode))
            bytes.reserve(std::min<std::size_t>(std::size_t(info.st_size), kLargestSmf + 1));
    }
    SmfExtent extent;
    uint8_t chunk[1 << 16];
    while (!extent.Enough(bytes)) {
        // One byte past the largest file tells it is too large; no more is held.
        const std::size_t room = std::min(sizeof chunk, kLargestSmf + 1 - bytes.size());
        const ssize_t n = ::read(fd, chunk, room);
        if (n > 0) {
            if (bytes.size() + std::size_t(n) > bytes.capacity())
                Grow(bytes, bytes.size() + std::size_t(n));
            bytes.insert(bytes.end(), chunk, chunk + n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

} // namespace

std::unique_ptr<Source> MakeSmfSource(const std::string& path, const SourceOptions& options, std::string& error)
{
    if (path.empty()) {
        error = "smf: source needs the path of a MIDI file";
        return nullptr;
    }
    std::vector<uint8_t> file;
    std::string why;
    if (!ReadFile(path, file, why)) {
        error = "cannot read " + Visible(path) + ": " + why;
        return nullptr;
    }
    SmfSong song;
    SmfDamage damage;
    if (!ReadSmf(file, song, damage)) {
        error = Visible(path) + " is damaged at byte " + std::to_string(damage.offset) + ": " + damage.what;
        return nullptr;
    }
    const std::optional<std::size_t> cutShortAt = song.cutShortAt;
    auto source = std::make_unique<SmfSource>(std::move(song), options);
    if (cutShortAt)
        source->notices().Post(SourceState::Connected, "smf:" + Visible(path) +
                                                           ": the last track is cut short at byte " +
                                                           std::to_string(*cutShortAt) + "; played what is whole");
    return source;
}

} // namespace orvix
