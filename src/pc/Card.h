#pragma once
// A MIDI interface card on the I/O bus: it takes bytes from its MIDI input
// (the pacer, which decides when a byte may move) on the CPU thread, tells
// the pacer whether it listens, and raises its IRQ line for the computer.

#include <cstdint>
#include <functional>
#include <memory>

#include "pc/IoBus.h"
#include "pc/Pacer.h"

namespace orvix {

struct MachineConfig;

class Card : public IoDevice {
public:
    // Sets the card's interrupt request line (true = raised).
    using IrqLine = std::function<void(bool raised)>;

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
};

// The card the configuration asks for, on the given input; null for none.
std::unique_ptr<Card> MakeCard(const MachineConfig& config, Pacer& input, Card::IrqLine irq);

} // namespace orvix
