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
    if (value == pic::kEndOfInterrupt) { // non-specific: the highest-priority input in service
        for (int i = 0; i < 8; ++i)
            if (isr_ & (1 << i)) {
                isr_ = uint8_t(isr_ & ~(1 << i));
                break;
            }
    } else if ((value & 0xF8) == pic::kSpecificEoi) {
        isr_ = uint8_t(isr_ & ~(1 << (value & 7)));
    }
}

uint8_t InterruptController::Requests() const
{
    uint8_t requests = irr_;
    if (slave_ && slave_->PendingInput() >= 0)
        requests = uint8_t(requests | (1 << cascadeInput_));
    return requests;
}

int InterruptController::PendingInput() const
{
    if (irr_ == 0 && !slave_)
        return -1;
    const uint8_t requests = uint8_t(Requests() & ~imr_);
    if (requests == 0)
        return -1;
    for (int i = 0; i < 8; ++i) {
        if (isr_ & (1 << i))
            return -1; // same or lower priority is blocked
        if (requests & (1 << i))
            return i;
    }
    return -1;
}

uint8_t InterruptController::Acknowledge(int input)
{
    isr_ = uint8_t(isr_ | (1 << input));
    irr_ = uint8_t(irr_ & ~(1 << input));
    return uint8_t(vectorBase_ + input);
}

} // namespace orvix
