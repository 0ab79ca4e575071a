#include "pc/Card.h"
#include "pc/MachineConfig.h"

namespace orvix {

std::unique_ptr<Card> MakeCard(const MachineConfig&, MidiWire&, Card::IrqLine)
{
    return nullptr;
}

} // namespace orvix
