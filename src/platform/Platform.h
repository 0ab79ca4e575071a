#pragma once
// The program's only door to the machine it runs on: ports, the interrupt
// flag and vector table, the keyboard, the BIOS video services, memory, the
// run time (command line, exit-procedure slot, program end) and the flag
// register that the processor class test reads. The modelled PC implements
// it; the program includes nothing else of the machine.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvix {

// An address the machine can enter: an interrupt handler or an exit
// procedure. A null entry is an empty slot.
struct Routine {
    void (*entry)(void* context) = nullptr;
    void* context = nullptr;

    explicit operator bool() const { return entry != nullptr; }
    bool operator==(const Routine&) const = default;
    void operator()() const { entry(context); }
};

// Makes a Routine that calls member function F of an object.
template <class T, void (T::*F)()>
Routine MakeRoutine(T* object)
{
    return Routine{[](void* context) { (static_cast<T*>(context)->*F)(); }, object};
}

// The register set of a BIOS call.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, es = 0;

    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    void setAl(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void setAh(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
    void setBl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void setBh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
    void setCl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void setCh(uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
    void setDl(uint8_t v) { dx = (dx & 0xFF00) | v; }
    void setDh(uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
};

// Bit 9 of the flag register: interrupts enabled.
constexpr uint16_t kInterruptFlag = 0x0200;

class Platform {
public:
    virtual ~Platform() = default;

    // --- I/O ports and interrupts -------------------------------------
    virtual uint8_t PortIn(uint16_t port) = 0;
    virtual void PortOut(uint16_t port, uint8_t value) = 0;
    virtual void DisableInterrupts() = 0;
    virtual void EnableInterrupts() = 0;
    // DOS interrupt 21h functions 35h and 25h.
    virtual Routine GetVector(uint8_t vector) = 0;
    virtual void SetVector(uint8_t vector, Routine handler) = 0;

    // --- Keyboard -------------------------------------------------------
    // DOS standard-input status (interrupt 21h function 0Bh). A Ctrl-C or
    // Ctrl-Break waiting in the keyboard ends the program with exit code 255.
    virtual bool KeyWaiting() = 0;
    // BIOS keyboard (interrupt 16h): a key word waiting (function 01h), and
    // the next key word, waiting for one (function 00h). A key word holds
    // the scan code in its high byte and the character in its low byte; an
    // extended key has character 0, Ctrl-Break is the word 0000h.
    virtual bool KeyPressed() = 0;
    virtual uint16_t ReadKey() = 0;
    // The Ctrl-Break flag that the BIOS break interrupt (1Bh) sets: returns
    // whether it was set, and clears it.
    virtual bool TakeBreak() = 0;

    // --- Display and memory ---------------------------------------------
    // BIOS video services (interrupt 10h); the service is AH.
    virtual void VideoBios(Registers& regs) = 0;
    // Memory of the machine; what is not modelled reads FFh and ignores writes.
    virtual uint8_t ReadMemory(uint16_t segment, uint16_t offset) = 0;
    virtual void WriteMemory(uint16_t segment, uint16_t offset, uint8_t value) = 0;
    // `count` text cells from segment:offset on: chars[i] at offset + 2i and,
    // unless charsOnly, attr after it, offsets wrapping at 64 KB. The same as
    // the single writes it stands for, which the default makes.
    virtual void WriteCells(uint16_t segment, uint16_t offset, const char* chars, std::size_t count, uint8_t attr,
                            bool charsOnly)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const uint16_t at = uint16_t(offset + 2 * i);
            WriteMemory(segment, at, uint8_t(chars[i]));
            if (!charsOnly)
                WriteMemory(segment, uint16_t(at + 1), attr);
        }
    }

    // --- Run time ---------------------------------------------------------
    // Command-line parameters 1 to ParamCount(); ParamStr(0) is the program.
    virtual int ParamCount() = 0;
    virtual std::string_view ParamStr(int index) = 0;
    // The exit-procedure slot: at every program end the run time takes the
    // procedure out of the slot and calls it, until the slot stays empty.
    virtual Routine ExitProc() = 0;
    virtual void SetExitProc(Routine procedure) = 0;
    // Ends the program with an exit code; exit procedures run first.
    [[noreturn]] virtual void Halt(uint8_t exitCode) = 0;

    // --- Processor --------------------------------------------------------
    // The flag register (PUSHF / POPF); bit 9 is the interrupt flag.
    virtual uint16_t GetFlags() = 0;
    virtual void SetFlags(uint16_t flags) = 0;
    // SHL of a 16-bit register by CL, as this processor executes it.
    virtual uint16_t ShiftLeft(uint16_t value, uint8_t count) = 0;
};

} // namespace orvix
