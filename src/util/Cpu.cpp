#include "util/Cpu.h"

namespace orvix {

namespace {

// Bit 15 cannot be cleared on the 8086 family.
constexpr uint16_t kBit15 = 0x8000;
// IOPL and NT: settable in real mode from the 80386 on, stuck at 0 on an 80286.
constexpr uint16_t kBits12To14 = 0x7000;

} // namespace

uint8_t DetectCpu(Platform& platform)
{
    const uint16_t saved = platform.GetFlags();
    uint8_t cpuClass = 0;

    platform.SetFlags(0x0000);
    if (platform.GetFlags() & kBit15) {
        // The 8086 shifts by the full count, so 33 places leave nothing; the
        // 80186 takes the count modulo 32 and shifts by 1.
        cpuClass = platform.ShiftLeft(1, 33) == 0 ? 0 : 1;
    } else {
        platform.SetFlags(kBits12To14);
        cpuClass = (platform.GetFlags() & kBits12To14) != 0 ? 3 : 2;
    }

    platform.SetFlags(saved);
    return cpuClass;
}

} // namespace orvix
