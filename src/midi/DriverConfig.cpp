// The driver's configuration from the command line, the entry that starts
// an interface, and the exit procedure that shuts it down at every end.

#include "midi/MidiDriver.h"
#include "screen/Console.h"
#include "util/Cpu.h"
#include "util/Hex.h"
#include "util/Switches.h"

namespace orvix {

namespace {
constexpr std::size_t kPortTextLength = 4;
constexpr uint8_t kLastMaskableIrq = 7;
} // namespace

MidiDriver::MidiDriver(Platform& platform, Console& console, Switches& switches)
    : platform_(platform), console_(console), switches_(switches)
{
}

bool MidiDriver::IsATClass()
{
    cpuClass = DetectCpu(platform_);
    return cpuClass > 2;
}

// The switches are read first because the status port and the mask bit are derived from the port
// and IRQ they set.
void MidiDriver::MIDI_configure()
{
    if (switches_.SwitchPresent('P')) {
        portText = switches_.SwitchStr('P');
        portText.Truncate(kPortTextLength);
        uint16_t value = 0;
        int16_t error = 0;
        HexVal(portText, value, error);
        // A port that does not parse leaves midiPort as it was, and start-up goes on with that.
        // The text typed is shown after either message.
        if (error == 0) {
            midiPort = value;
            console_.WriteText("MIDI port set to address ");
        } else {
            console_.WriteText("Error! Invalid MIDI port address: ");
        }
        Line(portText);
    }
    if (switches_.SwitchPresent('I')) {
        midiIRQ = uint8_t(switches_.SwitchInt('I'));
        console_.WriteText("MIDI interrupt set to IRQ ");
        console_.WriteNumber(midiIRQ);
        console_.WriteLineEnd();
    }
    activeMI = 0;
    debugMode = false;
    atClass = IsATClass();
    statusPort = mpu::StatusPort(midiPort);
    // Lines 8 and up have no bit in an 8-bit mask: nothing gets unmasked.
    irqMask = midiIRQ <= kLastMaskableIrq ? uint8_t(1u << midiIRQ) : 0;
    // Saved before it is replaced, so that MIDI_exit can put it back. A second call would save
    // MIDI_exit itself as the earlier procedure.
    savedExitProc = platform_.ExitProc();
    platform_.SetExitProc(MakeRoutine<MidiDriver, &MidiDriver::MIDI_exit>(this));
}

// A kind other than 1 or 2 starts nothing and returns false, though the ring is still emptied.
bool MidiDriver::MIDI_INIT(uint8_t kind)
{
    inTail = 0;
    inHead = 0;
    Diag("Executing MIDI_INIT....");
    bool result = false;
    if (kind == 2)
        result = VRK_initialize();
    if (kind == 1)
        result = MPU_initialize();
    // Whatever start-up left in the buffer (acknowledgements, version) goes.
    platform_.DisableInterrupts();
    // With interrupts off, no handler can store a byte between the two writes and leave the
    // indexes apart. This runs after a failed start too, and interrupts are on at return.
    inTail = 0;
    inHead = 0;
    platform_.EnableInterrupts();
    return result;
}

void MidiDriver::MIDI_exit()
{
    // Put back before the shutdown, so the slot no longer points here while the rest runs.
    platform_.SetExitProc(savedExitProc);
    MIDI_shutdown("...Called from Exit Procedure");
    // MIDI_shutdown may leave its white-on-red colours set; grey on black returns even when no
    // interface was active.
    console_.SetForeground(7);
    console_.SetBackground(0);
    console_.WriteChar('\r');
    console_.Flush();
}

// --- Console lines -------------------------------------------------------------

void MidiDriver::Line(std::string_view text)
{
    console_.WriteText(text);
    console_.WriteLineEnd();
}

void MidiDriver::Diag(std::string_view text)
{
    if (debugMode)
        Line(text);
}

void MidiDriver::DiagHexLine(std::string_view text, uint8_t value)
{
    if (!debugMode)
        return;
    console_.WriteText(text);
    console_.WriteText(HexStr(value, 1));
    console_.WriteLineEnd();
}

} // namespace orvix
