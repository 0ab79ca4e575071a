#pragma once
// A serial line set up for MIDI: raw mode (8 data bits, no parity, one stop
// bit, no flow control, no byte translation) at any baud rate the driver
// can set, through the kernel's termios2 and BOTHER, so that MIDI's 31250
// baud needs no custom divisor.

#include <string>

namespace orvix {

enum class SerialSetup {
    Ok,
    NotASerialLine,
    BaudNotSet, // the driver refused the rate, or set one too far from it
};

// Sets up the line on fd and drops what it received before. With
// BaudNotSet, `detail` says what the driver did instead.
SerialSetup ConfigureSerialLine(int fd, unsigned baud, std::string& detail);

// Raw mode alone, the line's speed left as it is: for a terminal device
// read as raw bytes (a pseudo-terminal), whose line discipline would
// otherwise hold bytes back until a newline, translate and echo them.
// False when fd is not a terminal or refuses the modes.
bool MakeLineRaw(int fd);

} // namespace orvix
