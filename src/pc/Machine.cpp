#include "pc/Machine.h"
#include "platform/ExitCodes.h"
#include "platform/MachineId.h"
#include "platform/Pic8259.h"

#include <exception>

namespace orvix {

namespace {
// A clear bit lets an input through: BCh passes 0, 1 and 6, B8h also passes 2, and the slave's BDh
// passes its inputs 1 and 6.
constexpr uint8_t kXtMasterMask = 0xBC;
constexpr uint8_t kAtMasterMask = 0xB8;
constexpr uint8_t kAtSlaveMask = 0xBD;
} // namespace

Machine::Machine(const MachineConfig& config, Pacing pacing, Clock* clock)
    : config_(config),
      master_(pic::kMasterVectorBase, HasSlavePic(config.cpu) ? kAtMasterMask : kXtMasterMask),
      slaveChip_(pic::kSlaveVectorBase, kAtSlaveMask),
      keyboard_(waker_),
      pacer_(waker_, clock ? *clock : steadyClock_, pacing),
      video_(config.display, memory_, bus_, [this] { ++bells_; })
{
    bus_.Attach(pic::kMasterCommand, pic::kMasterMask, master_, kPicTag);
    if (HasSlavePic(config.cpu)) {
        slave_ = &slaveChip_;
        bus_.Attach(pic::kSlaveCommand, pic::kSlaveMask, slaveChip_, kPicTag);
        master_.SetCascade(pic::kCascadeInput, &slaveChip_);
    }
    const uint8_t machineId = config.display.kind == DisplayKind::Pcjr   ? machineid::kPcjr
                              : config.display.kind == DisplayKind::Mcga ? machineid::kPs2Model30
                              : HasSlavePic(config.cpu)                ? machineid::kAt
                                                                       : machineid::kXt;
    memory_.SetRomByte(machineid::kOffset, machineId);
    InstallBiosHandlers();
    video_.Boot();
    card_ = MakeCard(config_, pacer_);
    if (card_) {
        if (config_.card == CardKind::Mpu401)
            mpu_ = static_cast<Mpu401*>(card_.get());
        else
            vrk_ = static_cast<VrkCard*>(card_.get());
        card_->Connect(LineOf(card_->irq()));
        // By its own type: the bus calls it without a virtual call.
        if (mpu_)
            bus_.Attach(card_->firstPort(), card_->lastPort(), *mpu_, kMpuTag);
        else
            bus_.Attach(card_->firstPort(), card_->lastPort(), *vrk_);
    }
    flags_ = uint16_t(0x0002 | kInterruptFlag);
}

Machine::~Machine()
{
    pacer_.Close();
}

// --- Interrupts --------------------------------------------------------------

IrqLine Machine::LineOf(int irq)
{
    if (slave_) {
        if (irq == 2 || irq == 9)
            return {slave_, 1};
        if (irq >= 8 && irq <= 15)
            return {slave_, irq - 8};
    }
    if (irq >= 0 && irq <= 7)
        return {&master_, irq};
    return {};
}

bool Machine::Acknowledge(uint8_t& vector)
{
    // The slave is asked once: its answer is the master's cascade request.
    // On an XT the slave's chip never holds a request and no master input
    // is its cascade. Nothing is cascaded to the slave.
    const int slaveInput = slaveChip_.PendingInput(false);
    if (master_.requests() == 0) {
        // Only the cascade can ask (as for every byte of a card on IRQ 2
        // or above 7 on an AT): the master's answer is whether its cascade
        // input may be taken, without its general priority search.
        if (slaveInput < 0 || !master_.CascadeOpen())
            return false;
        master_.AcknowledgeCascade();
        vector = slaveChip_.Acknowledge(slaveInput);
        return true;
    }
    const int input = master_.PendingInput(slaveInput >= 0);
    if (input < 0)
        return false;
    // The cascade input with the slave holding nothing (its line raised on
    // the master alone, which no card's wiring does) is taken as the
    // master's own input.
    if (input == master_.cascadeInput() && slaveInput >= 0) {
        master_.Acknowledge(input);
        vector = slaveChip_.Acknowledge(slaveInput);
    } else {
        vector = master_.Acknowledge(input);
    }
    return true;
}

void Machine::OpenWindow()
{
    if (attention_.load(std::memory_order_acquire) != 0)
        Attend();
    // The card's take asks the wire itself: no test of the wire before it.
    const bool tookWireByte = pacer_.mayMove() && PollCard();
    if (RequestRaised())
        DeliverInterrupts(tookWireByte);
}

void Machine::DeliverInterrupts(bool tookWireByte)
{
    // Called with a request latched.
    for (unsigned delivered = 0;;) {
        uint8_t vector = 0;
        if (!Acknowledge(vector))
            return;
        const uint16_t saved = flags_;
        flags_ = uint16_t(flags_ & ~kInterruptFlag);
        inInterrupt_ = true;
        if (Routine handler = vectors_[vector])
            handler();
        inInterrupt_ = false;
        flags_ = saved;
        pacer_.Progress();
        // The handler emptied the card: it may take one byte from its wire in
        // this window, so a live wire that is refilled without end still
        // lets the window close.
        if (!tookWireByte && pacer_.mayMove())
            tookWireByte = PollCard();
        // No request latched anywhere (most handlers leave none): nothing
        // can be pending.
        if (++delivered == kMostDeliveries || !RequestRaised())
            return;
    }
}

void Machine::Attend()
{
    if (!(attention_.load(std::memory_order_acquire) & attendMask_)) {
        if (++heldWindows_ >= kHoldWindows)
            EndHold();
        return;
    }
    const uint8_t asked = attention_.fetch_and(uint8_t(~((kAttendOnce | kAttendQuiet | kAttendStop) & attendMask_)),
                                               std::memory_order_acq_rel) &
                          attendMask_;
    if (asked & kAttendStop) {
        if (const int stop = stopRequest_.exchange(-1); stop >= 0)
            Halt(uint8_t(stop));
    }
    if ((asked & (kAttendOnce | kAttendQuiet | kAttendEveryWindow)) && serviceHook_)
        serviceHook_();
}


void Machine::InstallBiosHandlers()
{
    // An interrupt the program does not handle still needs its end of interrupt, or its input
    // would stay in service and block itself and all lower priorities.
    for (uint8_t v = pic::kMasterVectorBase; v < pic::kMasterVectorBase + 8; ++v)
        vectors_[v] = MakeRoutine<Machine, &Machine::BiosEndOfInterruptMaster>(this);
    if (slave_) {
        for (uint8_t v = pic::kSlaveVectorBase; v < pic::kSlaveVectorBase + 8; ++v)
            vectors_[v] = MakeRoutine<Machine, &Machine::BiosEndOfInterruptSlave>(this);
        vectors_[pic::kSlaveVectorBase + 1] = MakeRoutine<Machine, &Machine::BiosIrq9>(this);
    }
}

// The BIOS's handlers are the machine's own code: they end the interrupt
// at their controllers directly, as the command written to the command port
// would (nothing else answers those ports).
void Machine::BiosEndOfInterruptMaster()
{
    master_.EndOfInterrupt();
}

void Machine::BiosEndOfInterruptSlave()
{
    slaveChip_.EndOfInterrupt();
    master_.EndOfInterrupt();
}

// IRQ 9 is the AT's stand-in for the XT's IRQ 2: the BIOS acknowledges the
// slave and passes the interrupt on to the handler of vector 0Ah.
void Machine::BiosIrq9()
{
    slaveChip_.EndOfInterrupt();
    if (Routine handler = vectors_[pic::kMasterVectorBase + 2])
        handler();
}

// The receive path's ports (the MPU's, and the controllers' for the end of
// interrupt) are found by their claim's tag and called by their own type:
// a test of one byte instead of a call through the bus's table and the
// compiler's test of which function it holds.
uint8_t Machine::PortIn(uint16_t port)
{
    InterruptWindow();
    if (bus_.TagAt(port) == kMpuTag)
        return static_cast<Mpu401*>(bus_.DeviceAt(port))->In(port);
    return bus_.In(port);
}

void Machine::PortOut(uint16_t port, uint8_t value)
{
    if (bus_.TagAt(port) == kPicTag)
        static_cast<InterruptController*>(bus_.DeviceAt(port))->Out(port, value);
    else
        bus_.Out(port, value);
    InterruptWindow();
}

void Machine::DisableInterrupts()
{
    flags_ = uint16_t(flags_ & ~kInterruptFlag);
}

void Machine::EnableInterrupts()
{
    flags_ = uint16_t(flags_ | kInterruptFlag);
    InterruptWindow();
}

void Machine::RequestStop(uint8_t exitCode)
{
    stopRequest_ = exitCode;
    ending_.store(true, std::memory_order_relaxed);
    attention_.fetch_or(kAttendStop, std::memory_order_release);
    waker_.Notify();
}

void Machine::RequestService()
{
    AskService();
    waker_.Notify();
}

void Machine::ServeEveryWindow(bool on)
{
    if (on)
        attention_.fetch_or(kAttendEveryWindow, std::memory_order_release);
    else
        attention_.fetch_and(uint8_t(~kAttendEveryWindow), std::memory_order_release);
}

// --- Keyboard and idling -----------------------------------------------------

void Machine::EndOfEmptyRun()
{
    const Pacer::Step step =
        pacer_.EndOfRun(Pacer::CpuState{InputEmpty(), CardHolds(), master_.PendingInput() >= 0});
    if (step != Pacer::Step::Run)
        IdleStep(step);
}

void Machine::IdleStep(Pacer::Step step)
{
    switch (step) {
    case Pacer::Step::Run: return;
    case Pacer::Step::Idle:
        EndHold(); // the program waits for input: held calls are made now
        if (idleHook_)
            idleHook_();
        return;
    case Pacer::Step::Block:
        // The pacer has read the waker's generation already: a key or a
        // request from here on ends the wait at once.
        EndHold();
        if (keyboard_.HasKey() ||
            (attention_.load(std::memory_order_acquire) & (kAttendOnce | kAttendQuiet | kAttendStop)))
            return;
        // Woken by a byte or a key rather than a request: the program's
        // answer to it comes before the host's calls.
        if (pacer_.Wait() && !(attention_.load(std::memory_order_acquire) & (kAttendOnce | kAttendStop)))
            Hold();
        return;
    }
}

bool Machine::KeyWaiting()
{
    InterruptWindow();
    if (keyboard_.HasKey()) {
        const uint16_t key = keyboard_.Peek();
        if ((key & 0xFF) == 0x03 || key == keys::kCtrlBreak) {
            // DOS acts on a waiting Ctrl-C or Ctrl-Break: the program ends.
            keyboard_.Take();
            keyboard_.TakeBreak();
            Halt(255);
        }
        return true;
    }
    EmptyKeyTest();
    return false;
}

bool Machine::KeyPressed()
{
    InterruptWindow();
    if (keyboard_.HasKey())
        return true;
    EmptyKeyTest();
    return false;
}

uint16_t Machine::ReadKey()
{
    // While interrupts are enabled, each failed test has opened a window, so handlers and stop
    // requests get their turn during the wait.
    while (!KeyPressed()) {
    }
    pacer_.Progress();
    return keyboard_.Take();
}

// --- Run time -----------------------------------------------------------------

std::string_view Machine::ParamStr(int index)
{
    if (index == 0)
        return programName_;
    if (index < 1 || index > int(params_.size()))
        return {};
    return params_[std::size_t(index - 1)];
}

void Machine::Halt(uint8_t exitCode)
{
    throw ProgramEnd{exitCode};
}

int Machine::Run(const std::function<void()>& program, const std::vector<std::string>& params)
{
    // DOS splits the command line at blanks and control characters.
    params_.clear();
    for (const std::string& word : params) {
        std::string part;
        for (char c : word) {
            if (static_cast<unsigned char>(c) <= 0x20) {
                if (!part.empty())
                    params_.push_back(std::move(part));
                part.clear();
            } else {
                part += c;
            }
        }
        if (!part.empty())
            params_.push_back(std::move(part));
    }

    int exitCode = 0;
    auto guarded = [&](const std::function<void()>& body) {
        try {
            body();
        } catch (const ProgramEnd& end) {
            exitCode = end.exitCode;
        } catch (const std::exception&) {
            exitCode = exits::kInternalError; // a C++ exception escaped the program
        }
    };
    guarded(program);
    ending_.store(true, std::memory_order_relaxed);
    // Exit procedures: each is taken out of the slot before it is called, so
    // one that installs its predecessor makes the chain go on.
    while (Routine procedure = exitProc_) {
        exitProc_ = {};
        guarded([&] { procedure(); });
    }
    pacer_.Close();
    return exitCode;
}

// --- Processor ----------------------------------------------------------------

uint16_t Machine::GetFlags()
{
    // With F002h stored, an 8086 or 186 returns F002h, a 286 returns 0002h and a 386 returns
    // 7002h.
    uint16_t flags = uint16_t(flags_ | 0x0002);
    switch (config_.cpu) {
    case CpuClass::I8086:
    case CpuClass::I186: flags |= 0xF000; break;          // bits 12-15 always set
    case CpuClass::I286: flags &= 0x0FFF; break;          // real mode: always clear
    case CpuClass::I386: flags &= 0x7FFF; break;          // IOPL and NT writable
    }
    return flags;
}

void Machine::SetFlags(uint16_t flags)
{
    flags_ = uint16_t((flags & 0xFFD7) | 0x0002);
    if (flags_ & kInterruptFlag)
        InterruptWindow();
}

uint16_t Machine::ShiftLeft(uint16_t value, uint8_t count)
{
    // From the 80186 on, the processor takes the shift count modulo 32.
    const unsigned n = config_.cpu == CpuClass::I8086 ? count : (count & 31u);
    // A count of 33 gives 0 on an 8086 but shifts by 1 on the others. The test also keeps the C++
    // shift below the width of int, beyond which it is undefined.
    return n >= 16 ? 0 : uint16_t(value << n);
}

} // namespace orvix
