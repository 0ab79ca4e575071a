#include "host/thru/FdThru.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/Visible.h"
#include "host/ports/SerialLine.h"
#include "host/thru/ThreadedThru.h"

namespace orvix {

namespace {

// A target opened for writing, set up for raw bytes; -1 with errno set, or
// with `why` when it is the wrong kind of file. `wait`: a FIFO's open
// waits for its reader (else it fails at once while there is none).
int OpenTarget(const ThruTarget& target, bool wait, std::string& why)
{
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC |
                      (wait && target.kind == ThruTarget::Kind::Raw ? 0 : O_NONBLOCK);
    const int fd = ::open(target.device.c_str(), flags);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Opened without O_TRUNC or O_CREAT: the file is left as it was.
        ::close(fd);
        why = Visible(target.device) + " is a regular file, not a device or FIFO (--capture writes files)";
        return -1;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (target.kind == ThruTarget::Kind::Serial) {
        std::string detail;
        switch (ConfigureSerialLine(fd, target.baud, detail)) {
        case SerialSetup::Ok: break;
        case SerialSetup::NotASerialLine:
            ::close(fd);
            why = Visible(target.device) + " is not a serial line";
            return -1;
        case SerialSetup::BaudNotSet:
            ::close(fd);
            why = "the line cannot run at " + std::to_string(target.baud) + " baud (" + detail + ")";
            return -1;
        }
    } else if (::isatty(fd) == 1 && !MakeLineRaw(fd)) {
        // A terminal's line discipline would translate the bytes.
        ::close(fd);
        why = "cannot put " + Visible(target.device) + " in raw mode";
        return -1;
    }
    return fd;
}

class FdThru final : public ThreadedThru {
public:
    FdThru(const ThruTarget& target, int fd, std::size_t ringBytes)
        : ThreadedThru(target.Label(), ringBytes), target_(target), fd_(fd)
    {
        StartSender();
    }
    ~FdThru() override
    {
        Finish();
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    Sent Send(std::span<const uint8_t> bytes) override
    {
        Sent sent;
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            sent.taken = std::size_t(n);
            sent.waitFd = fd_;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            sent.waitFd = errno == EAGAIN ? fd_ : -1;
        } else {
            sent.failed = true;
            sent.why = n == 0 ? "the device took nothing" : std::string("cannot write: ") + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
        return sent;
    }

    bool Reach() override
    {
        std::string why;
        fd_ = OpenTarget(target_, false, why);
        return fd_ >= 0;
    }

    const ThruTarget target_;
    int fd_;
};

} // namespace

std::unique_ptr<Thru> OpenFdThru(const ThruTarget& target, std::string& error, std::size_t ringBytes)
{
    std::string why;
    const int fd = OpenTarget(target, true, why);
    if (fd < 0) {
        error = target.Label() + ": " +
                (why.empty() ? "cannot open " + Visible(target.device) + ": " + std::strerror(errno) : why);
        return nullptr;
    }
    return std::make_unique<FdThru>(target, fd, ringBytes);
}

} // namespace orvix
