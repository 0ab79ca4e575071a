/*
 * Builds machines with a chosen display, reads text and attributes back from their video memory,
 * and wraps a machine in a Platform that logs some calls before forwarding them. A test gives the
 * wrapper to the screen code and keeps the machine for itself. The logs then show how the code
 * worked, and the read helpers show what ended up on the screen. The helpers go straight to the
 * machine, so checking a result adds nothing to the logs.
 */
#pragma once
// A machine without a MIDI card for the screen tests, and helpers that read
// its video memory back as text and attributes.

#include <cstdint>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace orvix::test {

inline MachineConfig ScreenConfig(DisplayKind kind = DisplayKind::Vga)
{
    MachineConfig config;
    config.card = CardKind::None;
    config.display = DisplayProfile::For(kind);
    return config;
}

// Characters of one screen row (1-based), columns first..first+count-1.
inline std::string Chars(Machine& machine, unsigned row, unsigned first, unsigned count,
                         uint16_t segment = 0xB800)
{
    // The row width comes from the BIOS data area, so offsets follow the mode the machine is in,
    // 40 columns as well as 80.
    const unsigned cols = machine.memory().Bios(0x4A);
    std::string out;
    // A cell is two bytes, character first: row 2, column 5 at 80 columns is at (80 + 4) * 2 =
    // 168. A count that passes the end of the row goes on into the next one.
    for (unsigned c = first; c < first + count; ++c)
        out += char(machine.ReadMemory(segment, uint16_t(((row - 1) * cols + c - 1) * 2)));
    return out;
}

inline uint8_t Attr(Machine& machine, unsigned row, unsigned column, uint16_t segment = 0xB800)
{
    const unsigned cols = machine.memory().Bios(0x4A);
    // The attribute is the odd byte behind the character: row 1, column 3 is at 2 * 2 + 1 = 5.
    return machine.ReadMemory(segment, uint16_t(((row - 1) * cols + column - 1) * 2 + 1));
}

// Passes every call on to a machine and records what the screen code did:
// port accesses, and the interrupt flag at each memory write.
class RecordingPlatform final : public Platform {
public:
    explicit RecordingPlatform(Machine& machine) : m_(machine) {}

    struct Write {
        uint16_t segment, offset;
        uint8_t value;
        bool interruptsEnabled;
    };
    // Grows in call order until the test clears it, which drops the writes of a set-up phase.
    std::vector<Write> writes;
    std::vector<uint16_t> portsRead, portsWritten;

    uint8_t PortIn(uint16_t port) override
    {
        portsRead.push_back(port);
        return m_.PortIn(port);
    }
    void PortOut(uint16_t port, uint8_t value) override
    {
        portsWritten.push_back(port);
        m_.PortOut(port, value);
    }
    void DisableInterrupts() override { m_.DisableInterrupts(); }
    void EnableInterrupts() override { m_.EnableInterrupts(); }
    Routine GetVector(uint8_t vector) override { return m_.GetVector(vector); }
    void SetVector(uint8_t vector, Routine handler) override { m_.SetVector(vector, handler); }
    bool KeyWaiting() override { return m_.KeyWaiting(); }
    bool KeyPressed() override { return m_.KeyPressed(); }
    uint16_t ReadKey() override { return m_.ReadKey(); }
    bool TakeBreak() override { return m_.TakeBreak(); }
    void VideoBios(Registers& regs) override { m_.VideoBios(regs); }
    uint8_t ReadMemory(uint16_t segment, uint16_t offset) override { return m_.ReadMemory(segment, offset); }
    void WriteMemory(uint16_t segment, uint16_t offset, uint8_t value) override
    {
        // One entry per byte, so a cell stored with its attribute gives two. The flag is sampled
        // before the write is forwarded.
        writes.push_back({segment, offset, value, m_.interruptsEnabled()});
        m_.WriteMemory(segment, offset, value);
    }
    int ParamCount() override { return m_.ParamCount(); }
    std::string_view ParamStr(int index) override { return m_.ParamStr(index); }
    Routine ExitProc() override { return m_.ExitProc(); }
    void SetExitProc(Routine procedure) override { m_.SetExitProc(procedure); }
    [[noreturn]] void Halt(uint8_t exitCode) override { m_.Halt(exitCode); }
    uint16_t GetFlags() override { return m_.GetFlags(); }
    void SetFlags(uint16_t flags) override { m_.SetFlags(flags); }
    uint16_t ShiftLeft(uint16_t value, uint8_t count) override { return m_.ShiftLeft(value, count); }

private:
    // Not owned: the machine must outlive the wrapper, so a struct holding both declares the
    // machine first.
    Machine& m_;
};

} // namespace orvix::test
