/*
 * Keeps a control byte and a one-byte receive register, which Poll() fills and In() empties, and
 * derives the status byte and interrupt line from them.
 */
#include "pc/VrkCard.h"

namespace orvix {

VrkCard::VrkCard(Pacer& input) : input_(input)
{
    input_.SetListening(false);
}

uint8_t VrkCard::Status() const
{
    if (InReset())
        return 0x00;
    uint8_t status = acia::kTxEmpty;
    if (rxFull_)
        status |= acia::kRxFull;
    const bool rxIrq = rxFull_ && (control_ & acia::kRxInterrupt);
    // Both bits are compared: control 60h also has bit 5 set, yet raises no transmit interrupt.
    const bool txIrq = (control_ & acia::kTxControlMask) == acia::kTxInterrupt;
    if (rxIrq || txIrq)
        status |= acia::kIrqFlag;
    return status;
}

uint8_t VrkCard::In(uint16_t port)
{
    if (port == acia::kControlPort)
        return Status();
    rxFull_ = false;
    UpdateLine();
    return rxData_;
}

void VrkCard::Out(uint16_t port, uint8_t value)
{
    if (port != acia::kControlPort)
        return;
    input_.CardCommand();
    control_ = value;
    // Drops an unread byte, which would otherwise reappear after the reset ends.
    if (InReset())
        rxFull_ = false;
    input_.SetListening(!InReset());
    UpdateLine();
}

bool VrkCard::Poll()
{
    if (rxFull_)
        return false;
    const int next = input_.TakeNext();
    if (next < 0)
        return false;
    rxData_ = uint8_t(next);
    rxFull_ = true;
    UpdateLine();
    return true;
}

void VrkCard::UpdateLine()
{
    // Status() is 0 in reset, so the line falls then too.
    DriveLine((Status() & acia::kIrqFlag) != 0);
}

} // namespace orvix
