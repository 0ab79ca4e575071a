#include "host/sources/SmfSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
        for (const SmfEvent& event : song_.events) {
            if (!max_ && !SleepUntil(due(event.atMicroseconds)))
                return;
            if (!wire.Push(song_.Bytes(event)))
                return;
        }
        if (!max_)
            SleepUntil(due(song_.endMicroseconds)); // the file ends when its last track does
    }

    bool max_;
    SmfSong song_;
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = "it is a directory";
        return false;
    }
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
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
    if (!ReadWholeFile(path, file, why)) {
        error = "cannot read " + Visible(path) + ": " + why;
        return nullptr;
    }
    SmfSong song;
    SmfDamage damage;
    if (!ReadSmf(file, song, damage)) {
        error = Visible(path) + " is damaged at byte " + std::to_string(damage.offset) + ": " + damage.what;
        return nullptr;
    }
    return std::make_unique<SmfSource>(std::move(song), options);
}

} // namespace orvix
