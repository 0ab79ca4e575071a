#pragma once
// The VRK MIDI interface card: a 6850 ACIA (asynchronous communications
// interface adapter) at fixed ports 3E8h/3E9h on IRQ 5, whose receiver is
// fed by the MIDI input.
//
//   3E8h  write  control register:
//                  bits 1-0  counter divide: 00 /1, 01 /16, 10 /64, 11 master reset
//                  bits 4-2  word select (data, parity and stop bits)
//                  bits 6-5  transmitter control (01 = transmit interrupt on)
//                  bit 7     receive interrupt enable
//         read   status register:
//                  bit 0 (01h) receive data register full
//                  bit 1 (02h) transmit data register empty
//                  bit 2 (04h) carrier lost     bit 3 (08h) clear-to-send off
//                  bit 4 (10h) framing error    bit 5 (20h) receiver overrun
//                  bit 6 (40h) parity error     bit 7 (80h) interrupt request
//   3E9h  read   receive data register: the received byte; the read clears
//                  bit 0, so each byte is received once (a second read
//                  returns the same value with bit 0 clear)
//         write  transmit data register (ignored: the byte leaves at once)
//
// The chip comes up in master reset: status 00h, receiver off. A control
// byte that does not request the reset starts it: the transmit register
// reads empty and the receiver takes bytes from the wire, one at a time,
// whenever its data register is free. The IRQ line (status bit 7) is up
// while a byte waits and receive interrupts are on, or while the transmit
// register is empty and transmit interrupts are on.
//
// Left out: MIDI output, bit timing and the word format (bytes arrive whole,
// so framing and parity errors never occur), the modem lines (carrier and
// clear-to-send are tied active), and receiver overrun: the card takes the
// next byte only when its register is free, so a byte waits on the wire.

#include <cstdint>

#include "pc/Card.h"
#include "platform/VrkAcia.h"

namespace orvix {

class VrkCard final : public Card {
public:
    explicit VrkCard(Pacer& input);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    bool Poll() override;
    bool HoldsInput() const override { return rxFull_; }
    uint16_t firstPort() const override { return acia::kControlPort; }
    uint16_t lastPort() const override { return acia::kDataPort; }
    int irq() const override { return acia::kVrkIrq; }

    uint8_t control() const { return control_; }
    uint8_t Status() const;

private:
    bool InReset() const { return (control_ & acia::kMasterReset) == acia::kMasterReset; }
    void UpdateLine();

    Pacer& input_;
    uint8_t control_ = acia::kMasterReset;
    uint8_t rxData_ = 0;
    bool rxFull_ = false;
};

} // namespace orvix
