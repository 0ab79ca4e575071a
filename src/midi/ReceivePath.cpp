// The receive path: the two interrupt service routines that store each
// received byte in inBuffer, and the main program's operations that take
// the bytes out again.
//
// One producer (the handler of the active interface, run with interrupts
// disabled) writes the slot at inHead and then advances inHead; one consumer
// (the main program) reads the slot at inTail and advances inTail.

#include "midi/MidiDriver.h"
#include "platform/Mpu401Protocol.h"
#include "platform/Pic8259.h"
#include "platform/VrkAcia.h"

namespace orvix {

void MidiDriver::StoreByte(uint8_t b)
{
    const uint16_t head = inHead, tail = inTail;
    const uint16_t next = uint16_t((head + 1) & kIndexMask);
    if (next == tail) {
        // Full: keep the kBufferSize - 1 unread bytes and lose the new one.
        ++overrunDrops_;
        return;
    }
    inBuffer[head] = b;
    inHead = next;
    // The peak from the indices in hand: after the byte store Unread() would
    // read both again, as a byte store may alias them.
    const std::size_t unread = std::size_t((next - tail) & kIndexMask);
    if (unread > ringPeak_)
        ringPeak_ = unread;
}

uint8_t MidiDriver::TakeByte()
{
    const uint8_t b = inBuffer[inTail];
    inTail = uint16_t((inTail + 1) & kIndexMask);
    return b;
}

void MidiDriver::MPU_handler()
{
    // Read once into locals: each byte stored below could alias any
    // member for the compiler, which would load them all again.
    Platform& platform = platform_;
    const uint16_t status = statusPort;
    const bool cascaded = midiIRQ == pic::kCascadeInput;
    if (!(platform.PortIn(status) & mpu::kStatusNoData))
        StoreByte(platform.PortIn(uint16_t(status - mpu::kStatusOffset)));
    platform.DisableInterrupts();
    platform.PortOut(pic::kMasterCommand, pic::kEndOfInterrupt);
    if (cascaded)
        platform.PortOut(pic::kSlaveCommand, pic::kEndOfInterrupt);
}

void MidiDriver::VRK_handler()
{
    if (platform_.PortIn(acia::kControlPort) & acia::kRxFull) {
        const uint8_t b = platform_.PortIn(acia::kDataPort);
        if (b < 0xFD)
            StoreByte(b);
    }
    platform_.DisableInterrupts();
    platform_.PortOut(pic::kMasterCommand, pic::kEndOfInterrupt);
}

void MidiDriver::FlushBuffer()
{
    platform_.DisableInterrupts();
    inTail = 0;
    inHead = 0;
    platform_.EnableInterrupts();
}

bool MidiDriver::CharReady()
{
    platform_.DisableInterrupts();
    const bool ready = !BufferEmpty();
    platform_.EnableInterrupts();
    return ready;
}

bool MidiDriver::KeyWaiting()
{
    return platform_.KeyWaiting();
}

uint8_t MidiDriver::WaitChar()
{
    while (BufferEmpty() && !KeyWaiting()) {
    }
    if (KeyWaiting())
        return CutByKey();
    return TakeLocked();
}

uint8_t MidiDriver::CutByKey()
{
    // A waiting key wins over waiting data: the byte stays unread.
    MIDI_shutdown("Waiting in Getchar...");
    return kKeyCut;
}

uint8_t MidiDriver::TakeLocked()
{
    platform_.DisableInterrupts();
    const uint8_t b = TakeByte();
    platform_.EnableInterrupts();
    return b;
}

} // namespace orvix
