/*
 * Decodes the two ports: a write to basePort_ latches an index, masked to 0 to 31 to stay inside
 * regs_, which later data accesses use.
 */
#include "pc/CrtController.h"

namespace orvix {

uint8_t CrtController::In(uint16_t port)
{
    if (port == basePort_)
        return allReadable_ ? index_ : 0xFF;
    if (allReadable_ || (index_ >= 0x0C && index_ <= 0x11))
        return regs_[index_];
    return 0x00;
}

void CrtController::Out(uint16_t port, uint8_t value)
{
    if (port == basePort_)
        index_ = value & 0x1F;
    else if (index_ != 0x10 && index_ != 0x11) // the light pen latch is read-only
        regs_[index_] = value;
}

} // namespace orvix
