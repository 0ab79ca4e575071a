// Start-up of the MPU-401 (reset, version check, UART mode) and the shutdown
// of whichever interface is active.
//
// Replies are awaited in the ring buffer, not at the data port: the handler
// is hooked and the line unmasked before the first command, so start-up
// succeeds only when the card's interrupt reaches MPU_handler. All waits
// count passes, not time.

#include "midi/MidiDriver.h"
#include "screen/Console.h"
#include "util/Hex.h"
#include "platform/Mpu401Protocol.h"

namespace orvix {

namespace {
constexpr unsigned kReadyLimit = 10000;
constexpr unsigned kReplyLimit = 10000;
constexpr unsigned kSecondReplyLimit = 20000;
constexpr unsigned kVersionLimit = 10000;
constexpr int kDrainLimit = 20;
constexpr uint8_t kWhite = 15;
constexpr uint8_t kRed = 4;
} // namespace

// The count is compared after it is raised, so the wait gives up on busy read 10,001. A card that
// is ready costs a single read.
bool MidiDriver::ReadyWait()
{
    unsigned busyReads = 0;
    while (platform_.PortIn(statusPort) & mpu::kStatusBusy)
        if (++busyReads > kReadyLimit)
            return false;
    return true;
}

bool MidiDriver::ReplyWait(unsigned limit)
{
    unsigned emptyPasses = 0;
    while (BufferEmpty())
        if (++emptyPasses > limit)
            return false;
    return true;
}

// The order matters: MPU_int refuses to act unless activeMI is 1, so masking comes before clearing
// it. The old vector returns last, after the masking step.
bool MidiDriver::MPU_fail()
{
    MPU_int(false);
    activeMI = 0;
    platform_.SetVector(activeVector, savedVector);
    return false;
}

bool MidiDriver::MPU_initialize()
{
    Diag("Executing MPU_initialize....");
    // IRQ 0 to 7 enter at vectors 8 to 15, so IRQ 5 uses vector 13.
    activeVector = uint8_t(midiIRQ + 8);
    activeMask = irqMask;
    savedVector = platform_.GetVector(activeVector);
    platform_.SetVector(activeVector, MakeRoutine<MidiDriver, &MidiDriver::MPU_handler>(this));
    // Must be set before MPU_int, which otherwise prints an error and unmasks nothing. From here
    // on each failure leaves through MPU_fail, which needs the saved vector and the mask set
    // above.
    activeMI = 1;
    Diag("MPU interrupt vectors installed");
    MPU_int(true);
    FlushBuffer();
    // Reads and drops a byte the card may still be holding from before.
    platform_.PortIn(midiPort);

    if (!ReadyWait()) {
        Line("MPU not becoming ready for command......");
        return MPU_fail();
    }
    platform_.PortOut(statusPort, mpu::kCmdReset);
    // Silence is not yet a failure: an MPU-401 still in UART mode leaves it on a reset without
    // acknowledging. The second reset then gets a reply, and twice the passes to wait for it.
    if (!ReplyWait(kReplyLimit)) {
        Line("Trying MPU reset again.....");
        platform_.PortIn(midiPort);
        if (!ReadyWait()) {
            Line("MPU not becoming ready for command......");
            return MPU_fail();
        }
        platform_.PortOut(statusPort, mpu::kCmdReset);
        if (!ReplyWait(kSecondReplyLimit)) {
            Line("Still no response from MPU-401......");
            return MPU_fail();
        }
    }

    // Only a look, not a take; the waits above ensure that there is a byte at inTail.
    if (inBuffer[inTail] != mpu::kAck) {
        // A stray first byte is forgiven when an acknowledgement follows.
        console_.WriteText("Wrong response from MPU-401...");
        TakeByte();
        bool acknowledged = false;
        // Searches just the bytes already in the ring and does not wait for more.
        while (!BufferEmpty() && !acknowledged) {
            const uint8_t b = TakeByte();
            console_.WriteText(HexStr(b, 1), 3);
            acknowledged = b == mpu::kAck;
        }
        if (!acknowledged) {
            Line("MPU401 Not initialized");
            return MPU_fail();
        }
    }

    if (!ReadyWait())
        return MPU_fail();
    // MPU_version waits only while the ring is empty, so a leftover byte would end its wait before
    // the reply came.
    FlushBuffer();
    const uint8_t version = MPU_version();
    // 0 also stands for no reply at all.
    if (version == 0x00 || version == 0xFF) {
        Line("Improper MPU version");
        return MPU_fail();
    }
    DiagHexLine("MPU 401 SW Version ", version);
    if (!ReadyWait()) {
        Line("MPU didn't become ready for command!");
        return MPU_fail();
    }
    platform_.PortOut(statusPort, mpu::kCmdUart);
    // No acknowledgement of the UART command is awaited; MIDI_INIT empties the ring once more with
    // interrupts off.
    inTail = 0;
    inHead = 0;
    return true;
}

uint8_t MidiDriver::MPU_version()
{
    if (!ReadyWait())
        return 0;
    platform_.PortOut(statusPort, mpu::kCmdVersion);
    unsigned count = 0;
    // A waiting key ends the wait as well. With the ring still empty the result is 0, which
    // MPU_initialize treats as a failed start.
    while (BufferEmpty() && !KeyWaiting() && count <= kVersionLimit)
        ++count;
    uint8_t current = BufferEmpty() ? 0 : TakeByte();
    // The last byte wins: an acknowledgement followed by 15h returns 15h, and the earlier byte is
    // shown only in debug mode.
    while (!BufferEmpty()) {
        if (debugMode) {
            console_.WriteText("($");
            console_.WriteText(HexStr(current, 1));
            console_.WriteText(") ");
        }
        current = TakeByte();
    }
    return current;
}

void MidiDriver::MIDI_shutdown(std::string_view reason)
{
    if (activeMI != 0 && !reason.empty()) {
        console_.SetForeground(kWhite);
        console_.SetBackground(kRed);
        console_.WriteText("MIDI Shutdown...(");
        console_.WriteText(Text(reason));
        console_.WriteText(") ");
        console_.Flush();
    }
    if (activeMI == 2) {
        VRK_shutdown();
    } else if (activeMI == 1) {
        ReadyWait(); // the reset goes out whether the card is ready or not
        platform_.PortOut(statusPort, mpu::kCmdReset);
        if (debugMode)
            console_.WriteText("Any data left in MPU input buffer: ");
        // The limit of 20 bytes keeps shutdown from hanging on a status port that never reports
        // itself empty.
        for (int i = 0; i < kDrainLimit && !(platform_.PortIn(statusPort) & mpu::kStatusNoData); ++i) {
            const uint8_t b = platform_.PortIn(midiPort);
            if (debugMode) {
                console_.WriteText(HexStr(b, 1));
                console_.WriteChar(' ');
            }
        }
        if (debugMode)
            console_.WriteLineEnd();
        // Same order as in MPU_fail. Once activeMI is 0 a further call does nothing, so MIDI_exit
        // may follow an earlier shutdown.
        MPU_int(false);
        activeMI = 0;
        platform_.SetVector(activeVector, savedVector);
    }
}

} // namespace orvix
