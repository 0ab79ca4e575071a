#pragma once
// MPU-401 compatible MIDI interface card, as far as a receive-only program
// uses it: the reset, version and UART-mode commands and the UART mode, in
// which every byte from the MIDI input is passed to the computer.
//
//   base+0  read   data: the next byte for the computer, one per read
//           write  ignored (MIDI output is not modelled)
//   base+1  read   status: bit 6 (40h) set = cannot take a command now,
//                          bit 7 (80h) set = no byte waiting; bits 0-5 read 0
//           write  command:
//                    FFh  reset: answers FEh and leaves UART mode; in UART
//                         mode it leaves UART mode without an answer
//                    ACh  version request: answers FEh, then the version 15h
//                    3Fh  UART mode: answers FEh
//                    any other command is acknowledged with FEh outside UART
//                    mode and ignored in it
//
// The IRQ line is raised while the card holds a byte for the computer; each
// read of the data port lowers it and raises it again when another byte
// follows, so every byte makes its own edge. The card listens to its MIDI
// input only in UART mode, and takes a byte only when it holds nothing.
//
// A fault (MpuFault) makes the card misbehave in one way at start-up.
//
// Left out: the intelligent mode (tracks, conductor, metronome, tape sync),
// MIDI output, the other request commands' data, and command timing (the
// card is ready again at once after a command).

#include <array>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/Card.h"
#include "pc/MachineConfig.h"
#include "platform/Mpu401Protocol.h"

namespace orvix {

class Mpu401 final : public Card {
public:
    static constexpr uint8_t kVersion = 0x15;

    Mpu401(uint16_t basePort, uint8_t irq, MpuFault fault, Pacer& input);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    bool Poll() override { return PollFrom(input_); }
    // The same from the card's input named by its owner (the machine's own
    // pacer), inline for the window that takes a byte: the compiler then
    // sees the pacer flags the window has just tested.
    bool PollFrom(Pacer& input)
    {
        if (count_ != 0)
            return false;
        const int next = input.TakeNext();
        if (next < 0)
            return false;
        queue_[head_] = uint8_t(next);
        count_ = 1;
        UpdateLine();
        return true;
    }
    bool HoldsInput() const override { return count_ != 0; }
    uint16_t firstPort() const override { return base_; }
    uint16_t lastPort() const override { return statusPort_; }
    int irq() const override { return irq_; }

    bool uartMode() const { return uartMode_; }

private:
    void Command(uint8_t command);
    void ClearQueue();
    void Reply(std::initializer_list<uint8_t> bytes);
    void SetUartMode(bool on);
    void UpdateLine() { DriveLine(count_ != 0); }
    void SetBusy(bool busy)
    {
        busyStatus_ = busy || fault_ == MpuFault::NeverReady ? mpu::kStatusBusy : uint8_t(0);
    }

    const uint16_t base_;
    const uint16_t statusPort_;
    const uint8_t irq_;
    const MpuFault fault_;
    Pacer& input_;

    // Bytes for the computer: replies, or the byte taken from the wire.
    std::array<uint8_t, 8> queue_{};
    uint8_t head_ = 0;
    uint8_t count_ = 0;
    uint8_t lastRead_ = 0xFF;
    bool uartMode_ = false;
    // The status port's busy bit: set while a command is refused, and
    // always for a card that is never ready.
    uint8_t busyStatus_ = 0;
};

// The names of the faults as the command line gives them (never-ready,
// ignore-first-reset, no-reset-ack, wrong-ack, late-ack, bad-version,
// no-version, not-ready-for-uart; "none" for a card that works). False for
// an unknown name, with fault left as it was.
bool ParseMpuFault(std::string_view name, MpuFault& fault);
// All those names, separated by "|".
std::string MpuFaultNames();

} // namespace orvix
