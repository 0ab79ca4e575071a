/*
 * Turns a DEVICE[@BAUD] target into a live source that reads a serial line. ParseSerialTarget
 * splits the text, and MakeSerialSource opens the line, sets its rate and hands the descriptor to
 * the device source, along with a callback that repeats both steps to open the line again.
 * Failures come back as false or null, with the reason in `error`.
 */
#include "host/sources/SerialSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/Visible.h"
#include "host/sources/DeviceSource.h"
#include "host/ports/SerialLine.h"

namespace orvix {

namespace {

int OpenLine(const std::string& device)
{
    // O_NOCTTY keeps the line from becoming the process's controlling terminal; O_NONBLOCK keeps
    // the open from waiting for a carrier.
    return ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

bool ParseSerialTarget(const std::string& target, std::string& device, unsigned& baud, std::string& error)
{
    device = target;
    baud = kMidiBaud;
    // The last '@' splits, so "/dev/a@b@9600" gives "/dev/a@b" at 9600.
    const std::size_t at = target.rfind('@');
    if (at == std::string::npos)
        return true;
    const std::string rate = target.substr(at + 1);
    const bool digits = !rate.empty() && rate.find_first_not_of("0123456789") == std::string::npos;
    struct stat info {};
    // Only a suffix that is not all digits can belong to the name: "x@1" is always x at 1 baud,
    // even if a file "x@1" exists.
    if (!digits && ::stat(target.c_str(), &info) == 0)
        return true; // an '@' in the device's own name
    unsigned long value = 0;
    // An empty, non-numeric or over-long rate leaves `value` at 0, which is refused below.
    if (digits && rate.size() <= 10)
        value = std::stoul(rate);
    if (value == 0 || value > std::numeric_limits<unsigned>::max()) {
        error = "serial:" + Visible(target) + ": '" + Visible(rate) + "' is not a baud rate";
        return false;
    }
    device = target.substr(0, at);
    baud = unsigned(value);
    return true;
}

std::unique_ptr<Source> MakeSerialSource(const std::string& device, unsigned baud, const SourceOptions& options,
                                         std::string& error)
{
    const std::string label = "serial:" + Visible(device);
    const int fd = OpenLine(device);
    if (fd < 0) {
        error = "cannot open " + label + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string detail;
    switch (ConfigureSerialLine(fd, baud, detail)) {
    case SerialSetup::Ok: break;
    case SerialSetup::NotASerialLine:
        ::close(fd);
        error = label + ": " + Visible(device) + " is not a serial line";
        return nullptr;
    case SerialSetup::BaudNotSet:
        ::close(fd);
        error = label + ": the line cannot run at " + std::to_string(baud) + " baud (" + detail + ")";
        return nullptr;
    }
    // The callback holds copies of `device` and `baud`, since it can run after this function has
    // returned.
    Device line{label, fd, [device, baud] {
                    const int again = OpenLine(device);
                    std::string ignored;
                    // A line that opens but refuses the setup counts as not opened.
                    if (again >= 0 && ConfigureSerialLine(again, baud, ignored) != SerialSetup::Ok) {
                        ::close(again);
                        return -1;
                    }
                    return again;
                },
                // Written as a device: the line is set up already, and
                // setting it up again would drop what it has received.
                ThruTarget{ThruTarget::Kind::Raw, "serial:" + device, std::nullopt, device}};
    return MakeDeviceSource(std::move(line), options);
}

} // namespace orvix
