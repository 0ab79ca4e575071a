#include "host/sources/DeviceSource.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/sources/ThreadedSource.h"

namespace orvix {

namespace {

using std::chrono::milliseconds;

// How often a device that went away is looked for; the wait doubles, up
// to the longest, while a device comes back only to fail at once.
constexpr milliseconds kRetry{250};
constexpr milliseconds kLongestRetry{4000};
// How long one poll waits before it looks whether the source is stopping.
constexpr int kPollMs = 100;

class DeviceSource final : public ThreadedSource {
public:
    DeviceSource(Device device, const SourceOptions& options)
        : ThreadedSource(options.clock), device_(std::move(device)), tty_(::isatty(device_.fd) == 1)
    {
    }
    ~DeviceSource() override
    {
        Stop();
        if (device_.fd >= 0)
            ::close(device_.fd);
    }

    Pacing pacing() const override { return Pacing{MidiWire::Kind::Live, 0}; }
    std::optional<ThruTarget> wayBack(std::string&) const override { return device_.wayBack; }

private:
    void Body(Inlet& inlet) override
    {
        // What the device sent before the program listens waits in the
        // device's own buffer.
        if (!inlet.WaitListening())
            return;
        std::vector<uint8_t> chunk(1 << 16);
        while (!stopping()) {
            if (device_.fd < 0 && !Reopen())
                return;
            pollfd p{device_.fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready < 0 && errno != EINTR) {
                Lost(std::strerror(errno));
                continue;
            }
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(device_.fd, chunk.data(), chunk.size());
            if (n > 0) {
                retry_ = kRetry;
                if (!inlet.Push({chunk.data(), std::size_t(n)}))
                    return;
            } else if (n == 0 && !tty_) {
                return; // the device has no more bytes: the input has ended
            } else if (n == 0) {
                Lost("hung up");
            } else if (errno != EAGAIN && errno != EINTR) {
                Lost(std::strerror(errno));
            }
        }
    }

    void Lost(const std::string& why)
    {
        ::close(device_.fd);
        device_.fd = -1;
        notices().Post(SourceState::Gone, device_.label + " went away (" + why + "); waiting for it to come back");
    }

    // Waits until the device can be opened again; false when stopped.
    bool Reopen()
    {
        for (;;) {
            if (!SleepUntil(clock().Now() + retry_))
                return false;
            const int fd = device_.reopen ? device_.reopen() : -1;
            if (fd < 0)
                continue;
            // A terminal whose other side is gone opens, but only to hang up.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                ::close(fd);
                continue;
            }
            device_.fd = fd;
            tty_ = ::isatty(fd) == 1;
            retry_ = std::min(retry_ * 2, kLongestRetry); // back to kRetry at the first byte
            notices().Post(SourceState::Connected, device_.label + " is back");
            return true;
        }
    }

    Device device_;
    bool tty_;
    milliseconds retry_ = kRetry;
};

} // namespace

std::unique_ptr<Source> MakeDeviceSource(Device device, const SourceOptions& options)
{
    return std::make_unique<DeviceSource>(std::move(device), options);
}

} // namespace orvix
