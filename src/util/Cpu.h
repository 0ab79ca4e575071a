#pragma once
// The processor class test: tells the x86 class from how the flag register
// and the shift count behave.

#include <cstdint>

#include "platform/Platform.h"

namespace orvix {

// 0 for an 8086/8088, 1 for an 80186/80188, 2 for an 80286, 3 for an 80386
// or later. The flag register, interrupt flag included, is left as found.
uint8_t DetectCpu(Platform& platform);

} // namespace orvix
