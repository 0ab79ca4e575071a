#include "pc/VrkCard.h"

namespace orvix {

namespace {
constexpr uint8_t kTxControlMask = 0x60;
constexpr uint8_t kTxInterrupt = 0x20;
} // namespace

VrkCard::VrkCard(Pacer& input, IrqLine line) : input_(input), line_(std::move(line))
{
    input_.SetListening(false);
}

uint8_t VrkCard::Status() const
{
    if (InReset())
        return 0x00;
    uint8_t status = kTxEmpty;
    if (rxFull_)
        status |= kRxFull;
    const bool rxIrq = rxFull_ && (control_ & kRxInterrupt);
    const bool txIrq = (control_ & kTxControlMask) == kTxInterrupt;
    if (rxIrq || txIrq)
        status |= kIrqFlag;
    return status;
}

uint8_t VrkCard::In(uint16_t port)
{
    if (port == kControlPort)
        return Status();
    rxFull_ = false;
    UpdateLine();
    return rxData_;
}

void VrkCard::Out(uint16_t port, uint8_t value)
{
    if (port != kControlPort)
        return;
    control_ = value;
    if (InReset())
        rxFull_ = false;
    input_.SetListening(!InReset());
    UpdateLine();
}

void VrkCard::Poll()
{
    uint8_t b = 0;
    if (!rxFull_ && input_.Take(b)) {
        rxData_ = b;
        rxFull_ = true;
        UpdateLine();
    }
}

void VrkCard::UpdateLine()
{
    const bool raise = (Status() & kIrqFlag) != 0;
    if (raise != lineRaised_) {
        lineRaised_ = raise;
        line_(raise);
    }
}

} // namespace orvix
