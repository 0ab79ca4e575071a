#include "host/sources/FileSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/Visible.h"
#include "host/sources/DeviceSource.h"
#include "host/sources/RawMidiSource.h"
#include "host/sources/LineTime.h"
#include "host/ports/SerialLine.h"
#include "host/sources/ThreadedSource.h"

namespace orvix {

namespace {

enum class Kind {
    File,  // a regular file or standard input: read to its end
    Fifo,  // opened when the thread starts, so that no open waits for a writer;
           // in a terminal it stays open for every new writer until the run ends
};

class FileSource final : public ThreadedSource {
public:
    FileSource(int fd, std::string path, Kind kind, const SourceOptions& options)
        : ThreadedSource(options.clock),
          pacing_(RecordedPacing(options.rate)),
          lineTime_(options.rate),
          fd_(fd),
          path_(std::move(path)),
          kind_(kind),
          keepOpen_(kind == Kind::Fifo && options.terminal)
    {
    }
    ~FileSource() override
    {
        Stop();
        if (fd_ >= 0)
            ::close(fd_);
    }

    Pacing pacing() const override { return pacing_; }

private:
    void Body(Inlet& inlet) override
    {
        if (kind_ == Kind::Fifo && !OpenFifo())
            return;
        std::vector<uint8_t> chunk(1 << 16);
        bool sawWriter = false;
        const Clock::TimePoint start = clock().Now();
        while (!stopping()) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) {
                Failed(std::strerror(errno));
                return;
            }
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
            if (n > 0) {
                sawWriter = true;
                const SourceTime time = lineTime_.Next(clock().Now() - start, std::size_t(n));
                if (!inlet.Push({chunk.data(), std::size_t(n)}, time))
                    return;
            } else if (n == 0) {
                // End of file; a FIFO with no writer yet has not ended.
                if (kind_ != Kind::Fifo)
                    return;
                if (!sawWriter) {
                    SleepUntil(clock().Now() + std::chrono::milliseconds(50));
                } else if (keepOpen_) {
                    // Its writer has gone: open it again for the next one.
                    ::close(fd_);
                    fd_ = -1;
                    sawWriter = false;
                    if (!OpenFifo())
                        return;
                } else {
                    return;
                }
            } else if (errno != EAGAIN && errno != EINTR) {
                Failed(std::strerror(errno));
                return;
            }
        }
    }

    // Opened without waiting for a writer: its bytes are read as soon as
    // one comes.
    bool OpenFifo()
    {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            Failed(std::strerror(errno));
        return fd_ >= 0;
    }

    // The run goes on with what was read; the input has ended.
    void Failed(const std::string& why)
    {
        notices().Post(SourceState::Failed, "raw:" + Visible(path_) + ": reading failed (" + why + ")");
    }

    Pacing pacing_;
    LineTime lineTime_;
    int fd_;
    std::string path_;
    Kind kind_;
    bool keepOpen_;
};

// A terminal device (a pseudo-terminal) is put in raw mode, so that its
// bytes come as they were sent, each the moment it arrives.
int OpenDevice(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::isatty(fd))
        MakeLineRaw(fd);
    return fd;
}

// The terminal the run is in, whose keys are the user's, not MIDI bytes.
bool IsOurTerminal(const struct stat& device)
{
    if (device.st_rdev == makedev(5, 0)) // /dev/tty: the controlling terminal
        return true;
    struct stat input {};
    return ::isatty(STDIN_FILENO) && ::fstat(STDIN_FILENO, &input) == 0 && S_ISCHR(input.st_mode) &&
           input.st_rdev == device.st_rdev;
}

std::string OpenError(const std::string& path)
{
    return "cannot open " + Visible(path) + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<Source> MakeFileSource(const std::string& path, const SourceOptions& options, std::string& error)
{
    if (path == "-") {
        if (::isatty(STDIN_FILENO)) {
            error = "--in raw:-: standard input is a terminal, not a MIDI stream (pipe the bytes in, or give a file "
                    "or a device)";
            return nullptr;
        }
        const int fd = ::dup(STDIN_FILENO);
        if (fd < 0) {
            error = "cannot read standard input: " + std::string(std::strerror(errno));
            return nullptr;
        }
        return std::make_unique<FileSource>(fd, path, Kind::File, options);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = OpenError(path);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + Visible(path) + ": it is a directory";
        return nullptr;
    }
    if (S_ISCHR(info.st_mode)) {
        if (IsOurTerminal(info)) {
            error = "--in raw:" + Visible(path) + ": that is the terminal orvix runs in, not a MIDI device";
            return nullptr;
        }
        int card = 0;
        int device = 0;
        if (RawMidiNode(path, card, device))
            return MakeRawMidiNodeSource(path, card, device, error);
        const int fd = OpenDevice(path);
        if (fd < 0) {
            error = OpenError(path);
            return nullptr;
        }
        ThruTarget back;
        back.text = "raw:" + path;
        back.device = path;
        return MakeDeviceSource({"raw:" + Visible(path), fd, [path] { return OpenDevice(path); }, back}, options);
    }
    if (S_ISFIFO(info.st_mode)) {
        if (::access(path.c_str(), R_OK) != 0) {
            error = OpenError(path);
            return nullptr;
        }
        return std::make_unique<FileSource>(-1, path, Kind::Fifo, options);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = OpenError(path);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, path, Kind::File, options);
}

} // namespace orvix
