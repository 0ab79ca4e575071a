/*
 * Address bit 0 picks the register: odd ports reach the mask, even ones the requests and
 * end-of-interrupt commands.
 */
#include "pc/InterruptController.h"
#include "platform/Pic8259.h"

namespace orvix {

uint8_t InterruptController::In(uint16_t port)
{
    return (port & 1) ? imr_ : Requests();
}

void InterruptController::Out(uint16_t port, uint8_t value)
{
    if (port & 1) {
        imr_ = value;
        return;
    }
    if (value == pic::kEndOfInterrupt) {
        EndOfInterrupt();
    } else if ((value & 0xF8) == pic::kSpecificEoi) {
        // 63h takes input 3 out of service.
        isr_ = uint8_t(isr_ & ~(1 << (value & 7)));
    }
}

} // namespace orvix
