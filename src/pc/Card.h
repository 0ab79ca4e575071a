#pragma once
// A MIDI interface card on the I/O bus: it takes bytes from its MIDI input
// (the pacer, which decides when a byte may move) on the CPU thread, tells
// the pacer whether it listens, and raises its IRQ line for the computer.

#include <cstdint>
#include <memory>

#include "pc/InterruptController.h"
#include "pc/IoBus.h"
#include "pc/Pacer.h"

namespace orvix {

struct MachineConfig;

// Where a card's interrupt request line arrives: an input of an 8259, or
// nowhere (no controller: an XT has no input for a line above 7). A plain
// pair, so that an edge is a direct, inlined call on the controller.
struct IrqLine {
    InterruptController* controller = nullptr;
    int input = 0;

    void Set(bool raised) const
    {
        if (controller)
            controller->SetLine(input, raised);
    }
};

class Card : public IoDevice {
public:
    Card() = default;
    // It holds a pointer into itself (the unwired controller).
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Called at interrupt windows while the input offers bytes: take the next
    // one if the card has room for it; true when it took one.
    virtual bool Poll() = 0;
    // The card holds a byte that the computer has not read yet.
    virtual bool HoldsInput() const = 0;
    // The ports the card answers.
    virtual uint16_t firstPort() const = 0;
    virtual uint16_t lastPort() const = 0;
    // The IRQ line the card is jumpered to.
    virtual int irq() const = 0;

    // Wires the card's IRQ line to where it arrives (the machine, once it
    // has built the card); a line already up is raised there.
    void Connect(IrqLine line)
    {
        // A line that arrives nowhere drives a controller of the card's own
        // that nothing reads: an edge then needs no test for it.
        controller_ = line.controller ? line.controller : &unwired_;
        lineBit_ = line.controller && line.input >= 0 && line.input <= 7 ? uint8_t(1 << line.input) : uint8_t(0);
        if (lineRaised_)
            controller_->SetLineBit(lineBit_, true);
    }

protected:
    // Raises or lowers the line; only a change reaches the controller.
    void DriveLine(bool raised)
    {
        if (raised != lineRaised_) {
            lineRaised_ = raised;
            controller_->SetLineBit(lineBit_, raised);
        }
    }

private:
    InterruptController unwired_{0, 0xFF};
    InterruptController* controller_ = &unwired_;
    uint8_t lineBit_ = 0; // the line's input as its bit, worked out once
    bool lineRaised_ = false;
};

// The card the configuration asks for, on the given input; null for none.
// Its line is not connected yet.
std::unique_ptr<Card> MakeCard(const MachineConfig& config, Pacer& input);

} // namespace orvix
