#pragma once
// Intel 8259A programmable interrupt controller, as the PC BIOS leaves it
// programmed: edge/level details aside, eight request inputs, a mask
// register, an in-service register, fixed priority (input 0 highest) and a
// fixed vector base (08h for the master, 70h for the AT's slave).
//
//   port base+0  write 20h: non-specific end of interrupt; 60h+n: specific
//                read: the request register
//   port base+1  read/write: the interrupt mask register (set bit = masked)
//
// Left out: initialization command words, rotation, special mask mode,
// polling, and buffered mode. Inputs are edge-triggered, as on the ISA bus:
// a rising line latches a request, which is cleared when the processor takes
// it or when the line falls before that; a line held up raises no new request.

#include <bit>
#include <cstdint>

#include "pc/IoBus.h"

namespace orvix {

class InterruptController final : public IoDevice {
public:
    InterruptController(uint8_t vectorBase, uint8_t mask) : vectorBase_(vectorBase), imr_(mask) {}

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    void SetLine(int input, bool raised)
    {
        if (input >= 0 && input <= 7)
            SetLineBit(uint8_t(1 << input), raised);
    }
    // The same for the input of the one bit set (none: nothing changes).
    // Inline: a card's line changes twice for every byte it passes on.
    void SetLineBit(uint8_t bit, bool raised)
    {
        if (raised && !(lines_ & bit))
            irr_ = uint8_t(irr_ | bit);
        else if (!raised)
            irr_ = uint8_t(irr_ & ~bit);
        lines_ = raised ? uint8_t(lines_ | bit) : uint8_t(lines_ & ~bit);
    }
    // The level of a request input's line.
    bool line(int input) const { return (lines_ >> input) & 1; }
    // Highest-priority input that is requested, unmasked and not blocked by
    // an input of the same or higher priority in service; -1 when none.
    // Bit arithmetic, no loop: it is asked at every delivery.
    int PendingInput() const { return PendingInput(slave_ && slave_->PendingInput() >= 0); }
    // The same, for a caller that has asked the cascaded controller itself
    // whether it has an input pending.
    int PendingInput(bool cascadePending) const
    {
        const uint8_t requests = uint8_t(RequestsWith(cascadePending) & ~imr_);
        if (requests == 0)
            return -1;
        const int first = std::countr_zero(requests);
        return (isr_ & ((2u << first) - 1)) ? -1 : first;
    }
    // Takes the pending input into service and returns its vector.
    uint8_t Acknowledge(int input)
    {
        isr_ = uint8_t(isr_ | (1 << input));
        irr_ = uint8_t(irr_ & ~(1 << input));
        return uint8_t(vectorBase_ + input);
    }
    // The cascade input could be taken into service now: there is one, it
    // is unmasked, and no input of its priority or higher is in service.
    bool CascadeOpen() const { return (cascadeBit_ & ~imr_) != 0 && !(isr_ & cascadeBlock_); }
    // Takes the cascade input into service.
    void AcknowledgeCascade()
    {
        isr_ = uint8_t(isr_ | cascadeBit_);
        irr_ = uint8_t(irr_ & ~cascadeBit_);
    }
    // A non-specific end of interrupt (command 20h at base+0): the input in
    // service with the highest priority leaves service.
    void EndOfInterrupt() { isr_ = uint8_t(isr_ & (isr_ - 1)); }

    uint8_t mask() const { return imr_; }
    uint8_t inService() const { return isr_; }
    uint8_t requests() const { return irr_; }
    uint8_t vectorBase() const { return vectorBase_; }

    // A line that is wired to another controller's output (the AT cascade):
    // its request follows that controller's pending state.
    void SetCascade(int input, const InterruptController* slave)
    {
        cascadeInput_ = input;
        cascadeBit_ = slave ? uint8_t(1 << input) : uint8_t(0);
        cascadeBlock_ = uint8_t((cascadeBit_ << 1) - 1);
        slave_ = slave;
    }
    int cascadeInput() const { return cascadeInput_; }

private:
    uint8_t Requests() const { return RequestsWith(slave_ && slave_->PendingInput() >= 0); }
    // The requests, with the cascade input's when the cascaded controller
    // has an input pending.
    uint8_t RequestsWith(bool cascadePending) const
    {
        return cascadePending ? uint8_t(irr_ | cascadeBit_) : irr_;
    }

    uint8_t vectorBase_;
    uint8_t imr_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t lines_ = 0;
    int cascadeInput_ = -1;
    uint8_t cascadeBit_ = 0; // the cascade input's bit; 0 without a cascade
    uint8_t cascadeBlock_ = 0; // inputs that block the cascade's when in service
    const InterruptController* slave_ = nullptr;
};

} // namespace orvix
