#include "host/sources/FileSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/Visible.h"
#include "host/sources/ThreadedSource.h"

namespace orvix {

namespace {

class FileSource final : public ThreadedSource {
public:
    FileSource(int fd, std::string path, bool openLater, const SourceOptions& options)
        : ThreadedSource(options.clock),
          pacing_(RecordedPacing(options.rate)),
          fd_(fd),
          path_(std::move(path)),
          openLater_(openLater)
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
    void Body(MidiWire& wire) override
    {
        if (openLater_) {
            // A FIFO: opening for reading would wait for a writer, so open
            // without waiting and read as soon as a writer comes.
            fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0)
                return;
        }
        std::vector<uint8_t> chunk(1 << 16);
        bool sawWriter = false;
        while (!stopping()) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
            if (n > 0) {
                sawWriter = true;
                if (!wire.Push({chunk.data(), std::size_t(n)}))
                    return;
            } else if (n == 0) {
                // End of file; a FIFO with no writer yet has not ended.
                if (!openLater_ || sawWriter)
                    return;
                SleepUntil(clock().Now() + std::chrono::milliseconds(50));
            } else if (errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    }

    Pacing pacing_;
    int fd_;
    std::string path_;
    bool openLater_;
};

} // namespace

std::unique_ptr<Source> MakeFileSource(const std::string& path, const SourceOptions& options, std::string& error)
{
    if (path.empty()) {
        error = "raw: source needs a path (or - for standard input)";
        return nullptr;
    }
    if (path == "-") {
        const int fd = ::dup(STDIN_FILENO);
        if (fd < 0) {
            error = "cannot read standard input: " + std::string(std::strerror(errno));
            return nullptr;
        }
        return std::make_unique<FileSource>(fd, path, false, options);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot open " + Visible(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + Visible(path) + ": it is a directory";
        return nullptr;
    }
    if (S_ISFIFO(info.st_mode)) {
        if (::access(path.c_str(), R_OK) != 0) {
            error = "cannot open " + Visible(path) + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<FileSource>(-1, path, true, options);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + Visible(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, path, false, options);
}

} // namespace orvix
