#include "host/Host.h"

#include <cstdio>

namespace orvix {

int HostMain(int, char**)
{
    std::puts("orvix: the monitor is not built yet");
    return 0;
}

} // namespace orvix
