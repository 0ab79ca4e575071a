#pragma once
// Every exit code of the process, said once, for the program, the modelled
// PC and the host alike. The program's own codes come through as they are
// (0, the driver's failures); the rest are these.

#include <cstdint>

namespace orvix::exits {

// A command line, an input or an output that cannot be used.
inline constexpr uint8_t kHostError = 2;
// The modelled PC met a state it cannot go on from.
inline constexpr uint8_t kInternalError = 70;
// --timeout passed (as timeout(1) says it).
inline constexpr uint8_t kTimeout = 124;
// The program's end after Ctrl-Break (the console's status check), and
// SIGINT before the program runs, so that both say the same.
inline constexpr uint8_t kBreak = 255;
// A signal that ends the run: 128 plus its number, as a shell says it.
constexpr uint8_t Signalled(int signal)
{
    return uint8_t(128 + signal);
}

} // namespace orvix::exits
