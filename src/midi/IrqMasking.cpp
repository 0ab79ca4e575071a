// Masking and unmasking the interface's IRQ line at the 8259 interrupt
// controllers, with the warnings and the diagnostic register dump.

#include "midi/MidiDriver.h"
#include "screen/Console.h"

namespace orvix {

namespace {
constexpr uint16_t kMasterMask = 0x21;
constexpr uint16_t kSlaveMask = 0xA1;
constexpr uint16_t kAciaData = 0x3E9;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kMasterCascadeBit = 0x04;
// Master lines the machine cannot do without: timer and keyboard.
constexpr uint8_t kSystemLines = 0x03;
constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kMachineIdOffset = 0xFFFE;
constexpr uint8_t kMachineIdAt = 0xFC;
} // namespace

uint16_t MidiDriver::MpuMaskPort() const
{
    return (atClass && midiIRQ == 2) ? kSlaveMask : kMasterMask;
}

// On the master controller the timer and keyboard lines, and on an AT-type
// machine that counts as XT class (an 80286) input 2, which is the slave
// controller's cascade: setting such a bit at shutdown would leave the
// machine without its clock, its keyboard or every line of the slave.
bool MidiDriver::MpuLineBelongsToSystem()
{
    if (MpuMaskPort() != kMasterMask)
        return false;
    if (activeMask & kSystemLines)
        return true;
    return activeMask == kMasterCascadeBit &&
           platform_.ReadMemory(kRomSegment, kMachineIdOffset) == kMachineIdAt;
}

void MidiDriver::MPU_int(bool on)
{
    if (activeMI != 1) {
        Line("Error: MPU_int called without activeMI=MPU");
        return;
    }
    if (debugMode) {
        if (atClass && midiIRQ == 2) {
            Line("AT class system detected: using Slave 8259 PIC for IRQ2");
        } else if (atClass) {
            console_.WriteText("AT class system detected: using Master 8259 PIC for IR2");
            console_.WriteNumber(midiIRQ);
            console_.WriteLineEnd();
        } else {
            Line("XT class system detected: using Master 8259 PIC");
        }
    }
    const uint16_t port = MpuMaskPort();
    if (on) {
        const uint8_t old = platform_.PortIn(port);
        DiagHexLine("Original IMR = $", old);
        if ((old & activeMask) == 0) {
            console_.SetForeground(kLightRed);
            Line("Note: Interrupts already unmasked at MPU's level!");
            console_.RestoreNormalAttr();
        }
        platform_.PortOut(port, uint8_t(platform_.PortIn(port) & ~activeMask));
        const uint8_t now = platform_.PortIn(port);
        DiagHexLine("MPU interrupts on: mask= $", activeMask);
        DiagHexLine("IMR now = $", now);
    } else {
        if (!MpuLineBelongsToSystem())
            platform_.PortOut(port, uint8_t(platform_.PortIn(port) | activeMask));
        Diag("MPU interrupts OFF");
    }
}

void MidiDriver::VRK_int(bool on)
{
    if (activeMI != 2) {
        Line("Error: VRK_int called without activeMI=VRK");
        return;
    }
    if (on) {
        const uint8_t old = platform_.PortIn(kMasterMask);
        DiagHexLine("Original IMR = $", old);
        if ((old & activeMask) == 0)
            Line("\aWARNING! Interrupts already unmasked at VRK's level!");
        platform_.PortOut(kMasterMask, uint8_t(platform_.PortIn(kMasterMask) & ~activeMask));
        platform_.PortIn(kAciaData); // clears a byte already waiting
        const uint8_t now = platform_.PortIn(kMasterMask);
        DiagHexLine("VRK interrupts on: mask= $", activeMask);
        DiagHexLine("IMR now = $", now);
    } else {
        platform_.PortOut(kMasterMask, uint8_t(platform_.PortIn(kMasterMask) | activeMask));
        Diag("VRK interrupts OFF");
    }
}

} // namespace orvix
