#pragma once
// The MIDI input driver: configuration from the command line, start-up and
// shutdown of the interface (an MPU-401 in UART mode or the VRK card's
// ACIA), the interrupt service routines that move each received byte into
// the receive ring buffer, and the masking of the card's IRQ line.
//
// One object per run holds all of the driver's state. The routines are
// defined by job: ReceivePath.cpp (handlers, FlushBuffer, CharReady,
// Getchar), IrqMasking.cpp, MpuInterface.cpp, VrkInterface.cpp and
// DriverConfig.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Platform.h"
#include "util/Text.h"
#include "platform/Mpu401Protocol.h"

namespace orvix {

class Console;
class Switches;

class MidiDriver {
public:
    MidiDriver(Platform& platform, Console& console, Switches& switches);
    MidiDriver(const MidiDriver&) = delete;
    MidiDriver& operator=(const MidiDriver&) = delete;

    // --- Configuration and start-up -------------------------------------------
    // The /P and /I switches, machine class, status port, mask bit, and
    // MIDI_exit in the exit-procedure slot. Once, at program start.
    void MIDI_configure();
    // Starts an interface: 1 = MPU-401, 2 = VRK. True when it is active and
    // delivering bytes into the ring buffer.
    bool MIDI_INIT(uint8_t kind);
    // The exit procedure: shuts down an interface that is still active.
    void MIDI_exit();
    // Stores the processor class in cpuClass; true for an 80386 or later.
    bool IsATClass();

    // --- MPU-401 ---------------------------------------------------------------
    bool MPU_initialize();
    // The last byte of the card's reply to the version request, 0 for none.
    uint8_t MPU_version();
    // Ends whichever interface is active; does nothing when none is. A
    // non-empty reason is shown first.
    void MIDI_shutdown(std::string_view reason);

    // --- VRK -------------------------------------------------------------------
    bool VRK_initialize();

    // --- Interrupt-controller masking (true = unmask) --------------------------
    void MPU_int(bool on);
    void VRK_int(bool on);

    // --- Receive ring buffer ---------------------------------------------------
    void FlushBuffer();
    bool CharReady();
    // The oldest unread byte, waiting for one. When a key is waiting it shuts
    // the interface down instead and returns kKeyCut. Inline for a byte that
    // is there already, as it nearly always is: a call per byte spared.
    uint8_t Getchar()
    {
        if (BufferEmpty())
            return WaitChar();
        if (KeyWaiting())
            return CutByKey();
        return TakeLocked();
    }
    // DOS standard-input status: a character is waiting (it is not taken).
    bool KeyWaiting();
    // What Getchar returns when a waiting key cut its wait short: bit 7 set,
    // so a system-exclusive dump ends on it, and never a data byte.
    static constexpr uint8_t kKeyCut = 0xFF;

    // Interrupt service routines, entered through the interrupt vector.
    void MPU_handler();
    void VRK_handler();

    // --- For the host --------------------------------------------------------
    // Unread bytes now; the most unread bytes the buffer ever held; bytes
    // dropped because the buffer was full.
    std::size_t Unread() const { return std::size_t((inHead - inTail) & kIndexMask); }
    std::size_t ringPeak() const { return ringPeak_; }
    uint64_t overrunDrops() const { return overrunDrops_; }

    // --- State -----------------------------------------------------------------
    // A power of two, so that an index wraps by masking.
    static constexpr std::size_t kBufferSize = 16384;
    static constexpr uint16_t kIndexMask = uint16_t(kBufferSize - 1);
    static_assert((kBufferSize & kIndexMask) == 0 && kBufferSize <= 0x10000);

    std::array<uint8_t, kBufferSize> inBuffer{};
    uint16_t inHead = 0;
    uint16_t inTail = 0;

    uint16_t midiPort = mpu::kDefaultPort;
    uint8_t midiIRQ = mpu::kDefaultIrq;
    uint16_t statusPort = mpu::StatusPort(mpu::kDefaultPort);
    uint8_t irqMask = uint8_t(1u << mpu::kDefaultIrq);
    bool debugMode = false;
    uint8_t cpuClass = 0;
    bool atClass = false;
    Text portText;
    Routine savedExitProc;

    uint8_t activeMI = 0; // 0 none, 1 MPU-401, 2 VRK
    uint8_t activeVector = 0;
    uint8_t activeMask = 0;
    Routine savedVector;

private:
    // Stores a received byte at inHead; a full buffer drops it instead.
    void StoreByte(uint8_t b);
    // Takes the oldest unread byte (interrupts left as they are).
    uint8_t TakeByte();
    // Getchar's parts: waiting for a byte (or a key) in an empty buffer; the
    // shutdown for a waiting key; the oldest byte taken with interrupts off.
    uint8_t WaitChar();
    uint8_t CutByKey();
    uint8_t TakeLocked();
    bool BufferEmpty() const { return inHead == inTail; }

    // Reads the status port until the card can take a command; false after
    // 10,000 reads that found it busy.
    bool ReadyWait();
    // Waits for a byte in the ring buffer; false after limit empty passes.
    bool ReplyWait(unsigned limit);
    // Undoes a partial MPU-401 start-up; always false.
    bool MPU_fail();
    void VRK_shutdown();
    // The mask register that serves the MPU-401's line.
    uint16_t MpuMaskPort() const;
    // Whether masking the MPU-401's line would mask a line the machine itself
    // depends on.
    bool MpuLineBelongsToSystem();

    void Line(std::string_view text);
    void Diag(std::string_view text);
    void DiagHexLine(std::string_view text, uint8_t value);

    Platform& platform_;
    Console& console_;
    Switches& switches_;

    std::size_t ringPeak_ = 0;
    uint64_t overrunDrops_ = 0;
};

} // namespace orvix
