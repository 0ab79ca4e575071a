#include "host/ports/SerialLine.h"

// The kernel's own termios2 (not the C library's termios, which cannot
// name an arbitrary rate): this file must not include <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvix {

namespace {

// A UART at a rate this far from the one asked for still reads MIDI.
constexpr double kTolerance = 0.02;

void SetRawModes(termios2& modes)
{
    modes.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                               INPCK | IUCLC | IMAXBEL);
    modes.c_oflag &= ~tcflag_t(OPOST);
    modes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    modes.c_cflag |= tcflag_t(CS8 | CREAD | CLOCAL);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
}

} // namespace

bool MakeLineRaw(int fd)
{
    termios2 modes{};
    if (::ioctl(fd, TCGETS2, &modes) != 0)
        return false;
    SetRawModes(modes);
    return ::ioctl(fd, TCSETS2, &modes) == 0;
}

SerialSetup ConfigureSerialLine(int fd, unsigned baud, std::string& detail)
{
    termios2 modes{};
    if (::ioctl(fd, TCGETS2, &modes) != 0)
        return SerialSetup::NotASerialLine;
    SetRawModes(modes);
    modes.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    modes.c_cflag |= tcflag_t(BOTHER | (BOTHER << IBSHIFT));
    modes.c_ispeed = baud;
    modes.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &modes) != 0) {
        if (errno == ENOTTY)
            return SerialSetup::NotASerialLine;
        detail = std::strerror(errno);
        return SerialSetup::BaudNotSet;
    }
    termios2 set{};
    if (::ioctl(fd, TCGETS2, &set) != 0) {
        detail = std::strerror(errno);
        return SerialSetup::BaudNotSet;
    }
    if (std::abs(double(set.c_ispeed) - double(baud)) > kTolerance * baud) {
        detail = "the line runs at " + std::to_string(set.c_ispeed) + " baud instead";
        return SerialSetup::BaudNotSet;
    }
    ::ioctl(fd, TCFLSH, TCIFLUSH); // what came in at the old rate is noise
    return SerialSetup::Ok;
}

} // namespace orvix
