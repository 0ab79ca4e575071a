// Masking and unmasking the interface's IRQ line at the 8259 interrupt
// controllers, with the warnings and the diagnostic register dump.

#include "midi/MidiDriver.h"
#include "screen/Console.h"
#include "platform/Pic8259.h"
#include "platform/VrkAcia.h"

namespace orvix {

namespace {
constexpr uint8_t kLightRed = 12;
// Master lines the machine cannot do without: timer and keyboard.
constexpr uint8_t kSystemLines = 0x03;
constexpr uint8_t kCpu286 = 2;
} // namespace

uint16_t MidiDriver::MpuMaskPort() const
{
    return (atClass && midiIRQ == pic::kCascadeInput) ? pic::kSlaveMask : pic::kMasterMask;
}

// On the master controller the timer and keyboard lines, and input 2 on an
// 80286 that has a slave controller (the 80286 counts as XT class, so IRQ 2
// is masked at the master, where input 2 is the slave's cascade): setting
// such a bit at shutdown would leave the machine without its clock, its
// keyboard or every line of the slave. An absent slave's port reads FFh.
bool MidiDriver::MpuLineBelongsToSystem()
{
    if (MpuMaskPort() != pic::kMasterMask)
        return false;
    if (activeMask & kSystemLines)
        return true;
    return activeMask == pic::kCascadeBit && cpuClass >= kCpu286 && platform_.PortIn(pic::kSlaveMask) != 0xFF;
}

void MidiDriver::MPU_int(bool on)
{
    if (activeMI != 1) {
        Line("Error: MPU_int called without activeMI=MPU");
        return;
    }
    if (debugMode) {
        if (atClass && midiIRQ == pic::kCascadeInput) {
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
        const uint8_t old = platform_.PortIn(pic::kMasterMask);
        DiagHexLine("Original IMR = $", old);
        if ((old & activeMask) == 0)
            Line("\aWARNING! Interrupts already unmasked at VRK's level!");
        platform_.PortOut(pic::kMasterMask, uint8_t(platform_.PortIn(pic::kMasterMask) & ~activeMask));
        platform_.PortIn(acia::kDataPort); // clears a byte already waiting
        const uint8_t now = platform_.PortIn(pic::kMasterMask);
        DiagHexLine("VRK interrupts on: mask= $", activeMask);
        DiagHexLine("IMR now = $", now);
    } else {
        platform_.PortOut(pic::kMasterMask, uint8_t(platform_.PortIn(pic::kMasterMask) | activeMask));
        Diag("VRK interrupts OFF");
    }
}

} // namespace orvix
