// Start-up and shutdown of the VRK card: its 6850 ACIA at the fixed ports
// 3E8h (control/status) and 3E9h (receive data) on IRQ 5.

#include "midi/MidiDriver.h"
#include "screen/Console.h"
#include "platform/VrkAcia.h"

namespace orvix {

namespace {
// Receive interrupt on, 8 data bits, no parity, 1 stop bit, clock / 16.
constexpr uint8_t kMidiSetting = 0x95;
// Transmit register empty must read 1; carrier, clear-to-send and the
// three error bits 0. Receive-full and interrupt-request do not count.
constexpr uint8_t kPresenceBits = 0x7E;
constexpr uint8_t kPresent = 0x02;
constexpr uint8_t kVrkMask = 1 << acia::kVrkIrq;
} // namespace

bool MidiDriver::VRK_initialize()
{
    Diag("Executing VRK_initialize....");
    platform_.PortOut(acia::kControlPort, acia::kMasterReset);
    platform_.PortIn(acia::kDataPort);
    platform_.PortIn(acia::kDataPort);
    // The short pause the chip wants after its reset; the model needs none.
    uint8_t pause = 1;
    while (pause != 10)
        pause = uint8_t(pause + 1);
    platform_.PortOut(acia::kControlPort, kMidiSetting);
    const uint8_t status = platform_.PortIn(acia::kControlPort);
    DiagHexLine("port status register reads ", status);

    bool result = false;
    if ((status & kPresenceBits) == kPresent) {
        activeMI = 2;
        activeMask = kVrkMask;
        activeVector = acia::kVrkIrq + 8;
        savedVector = platform_.GetVector(activeVector);
        platform_.SetVector(activeVector, MakeRoutine<MidiDriver, &MidiDriver::VRK_handler>(this));
        Diag("VRK interrupt vectors installed");
        result = true;
        VRK_int(true);
    } else {
        MIDI_shutdown("");
        activeMI = 0;
    }
    return result;
}

// The ACIA stays programmed; only the line is masked and the vector restored.
void MidiDriver::VRK_shutdown()
{
    VRK_int(false);
    activeMI = 0;
    platform_.SetVector(activeVector, savedVector);
}

} // namespace orvix
