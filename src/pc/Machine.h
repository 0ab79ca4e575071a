#pragma once
// The modelled PC: processor state (flag register, interrupt flag, vector
// table), the I/O bus with its devices, memory, keyboard, video BIOS, the
// MIDI card and its input (the pacer and its wire), and the run time that
// starts and ends a program.
// It implements Platform for the program running on it.
//
// Threads: everything here belongs to the CPU thread (the one that calls
// Run), except the inlets (keyboard, MIDI wire) and the requests marked
// below, which host threads may use.
//
// Interrupts are taken at interrupt windows: inside a platform call made
// while the interrupt flag is set. A window first attends to the host's
// requests (a stop, a snapshot), lets the card take its next byte, then runs
// the handler of every pending request in turn, each to completion with
// interrupts disabled. A window is bounded whatever the input: the card
// takes at most one byte from its wire in it (what the card already holds,
// such as a command's whole reply, is still delivered), and it delivers at
// most kMostDeliveries interrupts; a request left over waits for the next
// window. So a wire refilled faster than the handler runs cannot keep the
// program, its key tests and the host's requests from their turn.
//
// When a byte may move to the card and when the machine is idle is the
// pacer's rule (pc/Pacer.h); the machine tells it what the processor sees.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "pc/Card.h"
#include "pc/Clock.h"
#include "pc/InterruptController.h"
#include "pc/IoBus.h"
#include "pc/Keyboard.h"
#include "pc/MachineConfig.h"
#include "pc/Memory.h"
#include "pc/MidiWire.h"
#include "pc/Mpu401.h"
#include "pc/Pacer.h"
#include "pc/VideoBios.h"
#include "pc/VrkCard.h"
#include "pc/Waker.h"

namespace orvix {

// Thrown by Halt to unwind the program; caught by Run.
struct ProgramEnd {
    uint8_t exitCode;
};

class Machine final : public Platform {
public:
    // The clock paces the input and times the idle wait (the real one when
    // none is given; it must outlive the machine).
    explicit Machine(const MachineConfig& config = {}, Pacing pacing = {}, Clock* clock = nullptr);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs a program to its end and returns its exit code. At every end
    // (return, Halt, Ctrl-Break, an exception escaping the program) the
    // exit procedures run first.
    int Run(const std::function<void()>& program, const std::vector<std::string>& params = {});

    // --- Platform -----------------------------------------------------------
    uint8_t PortIn(uint16_t port) override;
    void PortOut(uint16_t port, uint8_t value) override;
    void DisableInterrupts() override;
    void EnableInterrupts() override;
    Routine GetVector(uint8_t vector) override { return vectors_[vector]; }
    void SetVector(uint8_t vector, Routine handler) override { vectors_[vector] = handler; }
    bool KeyWaiting() override;
    bool KeyPressed() override;
    uint16_t ReadKey() override;
    bool TakeBreak() override { return keyboard_.TakeBreak(); }
    void VideoBios(Registers& regs) override { video_.Call(regs); }
    uint8_t ReadMemory(uint16_t segment, uint16_t offset) override { return memory_.Read(segment, offset); }
    void WriteMemory(uint16_t segment, uint16_t offset, uint8_t value) override
    {
        memory_.Write(segment, offset, value);
    }
    void WriteCells(uint16_t segment, uint16_t offset, const char* chars, std::size_t count, uint8_t attr,
                    bool charsOnly) override
    {
        memory_.WriteCells(segment, offset, chars, count, attr, charsOnly);
    }
    int ParamCount() override { return int(params_.size()); }
    std::string_view ParamStr(int index) override;
    Routine ExitProc() override { return exitProc_; }
    void SetExitProc(Routine procedure) override { exitProc_ = procedure; }
    [[noreturn]] void Halt(uint8_t exitCode) override;
    uint16_t GetFlags() override;
    void SetFlags(uint16_t flags) override;
    uint16_t ShiftLeft(uint16_t value, uint8_t count) override;

    // --- The parts, for the host and for tests ---------------------------------
    const MachineConfig& config() const { return config_; }
    IoBus& bus() { return bus_; }
    Memory& memory() { return memory_; }
    Keyboard& keyboard() { return keyboard_; }
    MidiWire& wire() { return pacer_.wire(); }
    Pacer& pacer() { return pacer_; }
    Card* card() { return card_.get(); }
    class VideoBios& video() { return video_; }
    InterruptController& master() { return master_; }
    InterruptController* slave() { return slave_; }
    bool interruptsEnabled() const { return (flags_ & kInterruptFlag) != 0; }
    Waker& waker() { return waker_; }

    // Raises or lowers a bus IRQ line (0 to 15). On an AT, IRQ 2 arrives at
    // slave input 1 (IRQ 9); on an XT, lines above 7 go nowhere.
    void SetIrq(int irq, bool raised) { LineOf(irq).Set(raised); }
    // Where a bus IRQ line arrives.
    IrqLine LineOf(int irq);

    // Tells the machine whether the program's receive buffer is empty, so
    // that a gated wire offers its next byte only while the program waits for
    // input, and idle means idle. Without it the buffer counts as empty. The
    // host binds a program with BindProgram (host/Bind.h).
    // The machine watches the buffer's two ring indices (they must outlive
    // it): the buffer is empty while they are equal. Two loads and a compare
    // at a key test, where a function called through a pointer cost a dozen
    // instructions, three times for every byte.
    void SetInputIndices(const uint16_t* head, const uint16_t* tail)
    {
        inputHead_ = head;
        inputTail_ = tail;
    }
    // Called on the CPU thread each time the machine goes idle (see
    // Pacer.h): nothing can happen without a key. Called again only after a
    // key or byte arrived.
    void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }
    // Called on the CPU thread at the next window after RequestService, and
    // at every window while ServeEveryWindow is on: the host's chance to take
    // a snapshot or act on its own requests.
    void SetServiceHook(std::function<void()> hook) { serviceHook_ = std::move(hook); }
    // Any thread: call the service hook at the next window, ending an idle
    // wait for it.
    //
    // Once woken from an idle wait by a byte or a key, the CPU thread holds
    // these calls (not a stop) until the program waits for input again, so
    // that a snapshot shows what the program made of what woke it; at most
    // for kHoldWindows windows with a call waiting, so that a flood or a
    // program that never waits still gets its calls.
    void RequestService();
    // Any thread: the same without ending an idle wait: the hook is called
    // at the next window the machine makes anyway.
    void AskService() { attention_.fetch_or(kAttendQuiet, std::memory_order_release); }
    // Any thread: call the service hook at every window (an idle wait is
    // not ended for it).
    void ServeEveryWindow(bool on);
    // Any thread: end the running program at its next window with this code.
    void RequestStop(uint8_t exitCode);
    // Any thread: a stop was asked for, or the program has ended (its exit
    // procedures may still run). Stays true.
    bool Ending() const { return ending_.load(std::memory_order_relaxed); }

    // Bells the program rang (any thread may read).
    uint64_t bells() const { return bells_; }

    // The most interrupts one window delivers: more than the card can hold
    // (its longest reply and one byte from the wire), a fence for a line
    // that some handler raises again at once.
    static constexpr unsigned kMostDeliveries = 16;
    static constexpr unsigned kHoldWindows = 8192;

private:
    // An interrupt window. Most can do nothing: no host request, no byte
    // that may move to the card, no request latched. That test is four
    // loads, inline at every call; the window's work is out of line, so
    // that a window that does nothing saves no registers.
    void InterruptWindow()
    {
        if (!(flags_ & kInterruptFlag))
            return;
        // Relaxed: OpenWindow reads the requests again with acquire. Each
        // byte or'd in as a byte, so that each is one instruction.
        uint8_t work = attention_.load(std::memory_order_relaxed);
        work |= pacer_.mayMove();
        work |= master_.requests();
        work |= slaveChip_.requests();
        // A handler that set the interrupt flag again opens no window: tested
        // last, as only a window with work gets this far.
        if (work != 0 && !inInterrupt_)
            OpenWindow();
    }
    [[gnu::noinline]] void OpenWindow();
    // A host request: a stop, or a call of the service hook (one held
    // counts the window instead).
    void Attend();
    void Hold() { attendMask_ = kAttendStop | kAttendEveryWindow, heldWindows_ = 0; }
    void EndHold() { attendMask_ = kAttendAll; }
    // The slave's chip exists on every machine (on an XT nothing is wired to
    // it, so it never holds a request): no test of whether there is one.
    bool RequestRaised() const { return (master_.requests() | slaveChip_.requests()) != 0; }
    // Runs the pending handlers of one window (a request is latched); the
    // card may take a byte from its wire after one of them unless it took
    // one when the window opened.
    void DeliverInterrupts(bool tookWireByte);
    // Takes the pending input (of the master, through the cascade) into
    // service and gives its vector; false when none is pending.
    bool Acknowledge(uint8_t& vector);
    void InstallBiosHandlers();
    void BiosEndOfInterruptMaster();
    void BiosEndOfInterruptSlave();
    void BiosIrq9();
    // A key test that found no key: the pacer's step, the idle hook and the
    // idle wait. Most steps only count: those stay inline, the rest is out
    // of line, so that a key test costs no saving of registers for a wait.
    void EmptyKeyTest()
    {
        if (!pacer_.KeyTestCounts([this] { return InputEmpty(); }, [this] { return CardHolds(); }))
            EndOfEmptyRun();
    }
    // A key test that ended a run of them: the pacer's step and what it asks.
    [[gnu::cold]] void EndOfEmptyRun();
    // After a key test: the machine has gone idle (Idle) or may wait (Block).
    void IdleStep(Pacer::Step step);
    bool InputEmpty() const { return *inputHead_ == *inputTail_; }

    // The card, called by its own type on the interrupt path (the machine
    // built it, so it knows which it is): no virtual call per byte. Without
    // a card nothing is taken. The card's input is pacer_ (MakeCard).
    bool PollCard() { return mpu_ ? mpu_->PollFrom(pacer_) : vrk_ && vrk_->Poll(); }
    bool CardHolds() const { return mpu_ ? mpu_->HoldsInput() : vrk_ && vrk_->HoldsInput(); }
    // The bus's tags of the claims PortIn and PortOut call by type.
    static constexpr uint8_t kPicTag = 1, kMpuTag = 2;
    MachineConfig config_;
    // Every source notifies the waker as it pushes: its lines are kept
    // apart from those the CPU thread reads at every port access.
    alignas(64) Waker waker_;
    alignas(64) IoBus bus_;
    Memory memory_;
    InterruptController master_;
    InterruptController slaveChip_;
    InterruptController* slave_ = nullptr; // the slave on an AT, else null
    Keyboard keyboard_;
    SteadyClock steadyClock_;
    Pacer pacer_;
    std::unique_ptr<Card> card_;
    Mpu401* mpu_ = nullptr; // card_ by its type: one of them is set
    VrkCard* vrk_ = nullptr;
    class VideoBios video_;

    uint16_t flags_ = 0x0002;
    bool inInterrupt_ = false;
    std::array<Routine, 256> vectors_{};
    Routine exitProc_;
    std::vector<std::string> params_;
    std::string programName_ = "ORVIX.EXE";

    // The program's receive ring (SetInputIndices); unbound, both name the
    // one word below, so the buffer counts as empty without a test.
    static constexpr uint16_t kNoIndex = 0;
    const uint16_t* inputHead_ = &kNoIndex;
    const uint16_t* inputTail_ = &kNoIndex;
    std::function<void()> idleHook_;
    std::function<void()> serviceHook_;
    // What the host asks of the CPU thread, tested at every window.
    static constexpr uint8_t kAttendOnce = 1, kAttendEveryWindow = 2, kAttendStop = 4, kAttendQuiet = 8,
                             kAttendAll = 15;
    std::atomic<uint8_t> attention_{0};
    // What a window attends to now (CPU thread): all, or while a hold
    // lasts only a stop and the every-window calls.
    uint8_t attendMask_ = kAttendAll;
    unsigned heldWindows_ = 0;
    std::atomic<int> stopRequest_{-1};
    std::atomic<bool> ending_{false};
    std::atomic<uint64_t> bells_{0};
};

} // namespace orvix
