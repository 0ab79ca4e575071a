#pragma once
// A pseudo-terminal for the live-source tests: the source reads its device
// side, the test writes the far side.

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace orvix::test {

// A pseudo-terminal whose far side the test writes; its own side is left as
// a new terminal is, in canonical mode with echo.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }
    int writer() const { return master_; }
    // Whether the device side has been put in raw mode.
    bool Raw() const
    {
        termios modes{};
        return ::tcgetattr(master_, &modes) == 0 && !(modes.c_lflag & (ICANON | ECHO));
    }

private:
    int master_ = -1;
    std::string path_;
};

} // namespace orvix::test
