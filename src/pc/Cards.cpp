/*
 * Picks the concrete card class from the configured kind and hands the caller sole ownership.
 */
#include "pc/Card.h"
#include "pc/MachineConfig.h"
#include "pc/Mpu401.h"
#include "pc/VrkCard.h"

namespace orvix {

std::unique_ptr<Card> MakeCard(const MachineConfig& config, Pacer& input)
{
    switch (config.card) {
    case CardKind::Mpu401: return std::make_unique<Mpu401>(config.mpuPort, config.mpuIrq, config.mpuFault, input);
    // The configuration's port, IRQ and fault settings are not passed on here.
    case CardKind::Vrk: return std::make_unique<VrkCard>(input);
    case CardKind::None: break;
    }
    // Also reached by a kind outside the listed cases.
    return nullptr;
}

} // namespace orvix
