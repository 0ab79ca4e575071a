#pragma once
// The one rule for when a MIDI byte may move from the wire to the card, when
// the machine is idle, and when the CPU thread may block. It owns the wire;
// the card takes bytes only through Take and says whether it listens.
//
// Pacing (the wire's kind):
//   Live      a byte may move the moment it is on the wire. Bytes that reach
//             a card that does not listen are dropped and counted.
//   Recorded  bytes move only while the card listens (and, with
//             afterFirstWait, from the program's first wait for input on:
//             a byte that came during its start-up would be lost). At a set
//             rate, bytes move as a line carries them (ByteSchedule); at
//             rate 0 each byte may move as soon as it is there (the source
//             keeps its own time).
//   Gated     ("max") one byte per grant. A grant is given when the program
//             tests for a key with nothing unread and the card empty, that
//             is, when it waits for input: a replay of any length loses
//             nothing and runs as fast as the program can show it.
//
// Idle means that nothing can happen without a key: the program waits for
// input (a run of empty key tests with nothing unread: kIdleAfter of them,
// or kIdleAfterCommand after a command to the card, so that the program's
// pass-counting reply waits run at full speed; the run starts only once the
// program has read its last byte, so that it has shown it), its receive
// buffer is empty, and no byte can arrive: the source has ended and the wire
// is empty, or the card does not listen, or the card holds a byte whose
// interrupt reaches no handler (for a recorded source, once it has offered a
// byte or ended).
//
// After such a run of empty key tests, with nothing unread and no byte that
// may move now, the CPU thread blocks until the waker is notified (a byte, a
// key, a signal, a host request) or the next paced byte is due. The waker's
// generation is read before anything is checked, so an arrival between the
// check and the wait ends the wait at once.
//
// Threads: the wire's host side is for the source thread; everything else
// belongs to the CPU thread.

#include <cstdint>

#include "pc/Clock.h"
#include "pc/ByteSchedule.h"
#include "pc/MidiWire.h"
#include "pc/Pacing.h"
#include "pc/Waker.h"

namespace orvix {

class Pacer {
public:
    // What the machine knows at an empty key test.
    struct CpuState {
        bool inputEmpty = true; // the program's receive buffer holds nothing
        bool cardHolds = false; // the card holds a byte for the computer
        bool cardHeard = false; // an interrupt request can reach a handler now
    };
    enum class Step {
        Run,   // go on polling
        Idle,  // the machine has just gone idle: the host may act
        Block, // wait (Wait) until something changes
    };

    // A few key tests after its last byte the program has shown it; more
    // only keep a woken CPU thread from its wait.
    static constexpr unsigned kIdleAfter = 32;
    static constexpr unsigned kIdleAfterCommand = 32768;
    // The longest single wait; nothing relies on it, it only bounds a wait
    // whose wake-up some future change might forget.
    static constexpr std::chrono::seconds kLongestWait{1};

    Pacer(Waker& waker, Clock& clock, Pacing pacing, std::size_t capacity = MidiWire::kCapacity);

    MidiWire& wire() { return wire_; }
    const Pacing& pacing() const { return pacing_; }

    // --- The card ---
    // The next byte, when one may move to the card now. A gated wire's
    // (a replay at full speed) is taken inline: one byte for every grant.
    bool Take(uint8_t& byte)
    {
        const int next = TakeNext();
        if (next < 0)
            return false;
        byte = uint8_t(next);
        return true;
    }
    // The same, with the byte as the result (-1: none may move), for the
    // card's take on the interrupt path: no byte through memory.
    int TakeNext()
    {
        if (pacing_.kind != MidiWire::Kind::Gated)
            return TakePaced();
        // A gated wire's mayMove_ is its grant while the card listens: the
        // window's own test of it, inlined here, answers this one too.
        if (!mayMove_)
            return -1;
        const int next = wire_.TakeNext();
        if (next < 0)
            return -1;
        granted_ = false;
        // Update for a gated wire that listens and has no grant.
        mayMove_ = false;
        armed_ = Armed::Grant;
        // No schedule to advance: a gated wire keeps no rate.
        undeliverable_ = false;
        return next;
    }
    void SetListening(bool listening);
    bool listening() const { return listening_; }

    // --- The machine ---
    // Cheap test at every window: a Take could give a byte if the wire
    // holds one (the wire is not looked at).
    bool mayMove() const { return mayMove_; }
    // A command was written to the card (the card tells, on its command port).
    void CardCommand();
    // A byte or a key arrived: the machine is not idle.
    void Progress();
    // A key test found no key, in two halves, for a caller that keeps the
    // second out of its path. The first: true when the step is Run. The
    // machine passes what it sees as callables, so that nothing is worked
    // out that the step does not need (most key tests only count).
    // Otherwise the key test has ended a run of them, and EndOfRun gives
    // the step.
    template <class InputEmpty, class CardHolds>
    bool KeyTestCounts(InputEmpty inputEmpty, CardHolds cardHolds)
    {
        // An empty wire asks its source for what it holds.
        const bool hadBytes = wire_.HasBytes();
        if (!hadBytes)
            wire_.Refill();
        if (armed_ == Armed::Grant) {
            // The program waits for input: the wire may offer its next byte.
            if ((hadBytes || wire_.HasBytes()) && inputEmpty() && !cardHolds()) {
                granted_ = true;
                // Update for a gated wire with a grant.
                mayMove_ = true;
                armed_ = Armed::No;
                return true; // the card takes the byte at the next window
            }
        } else if (armed_ == Armed::Start) {
            if (inputEmpty() && !cardHolds()) {
                // The first wait for input with the card listening: a
                // recorded source may start.
                Start();
                return true;
            }
        }
        return ++emptyKeyTests_ < runLength_;
    }
    [[gnu::cold]] Step EndOfRun(const CpuState& cpu);
    // Both halves, for what the CPU sees given at once.
    Step EmptyKeyTest(const CpuState& cpu)
    {
        if (KeyTestCounts([&] { return cpu.inputEmpty; }, [&] { return cpu.cardHolds; }))
            return Step::Run;
        return EndOfRun(cpu);
    }
    // After Step::Block: waits; true when woken by a notification.
    bool Wait();
    // The run has ended: bytes that could never be delivered are dropped
    // and counted; the source is unblocked for good.
    void Close();

    uint64_t received() const { return wire_.received(); }
    uint64_t dropped() const { return wire_.dropped(); }
    // How often the CPU thread has blocked (CPU thread): work between two
    // equal counts ran without a pause.
    const uint64_t& waits() const { return waits_; }

private:
    // TakeNext for a live or recorded wire.
    int TakePaced();
    // A recorded source starts, and its rate counts from now.
    [[gnu::cold]] void Start();
    // After a run of empty key tests: idle, block, or go on.
    Step AfterEmptyRun(const CpuState& cpu);
    void SetCommandSinceIdle(bool on) { runLength_ = on ? kIdleAfterCommand : kIdleAfter; }
    // After a change of what the flags below depend on.
    void Update()
    {
        using Kind = MidiWire::Kind;
        mayMove_ = pacing_.kind == Kind::Live || (pacing_.kind == Kind::Recorded ? ready_ : granted_ && listening_);
        armed_ = !listening_                                ? Armed::No
                 : pacing_.kind == Kind::Gated && !granted_ ? Armed::Grant
                 : !ready_                                  ? Armed::Start
                                                            : Armed::No;
    }
    // No byte can reach the program without a key.
    bool NothingCanArrive(const CpuState& cpu) const;

    Waker& waker_;
    Clock& clock_;
    const Pacing pacing_;
    MidiWire wire_;

    bool listening_ = false;
    bool granted_ = false;
    // Recorded with afterFirstWait: the program has waited for input once,
    // the card listening (always true otherwise).
    bool ready_ = true;
    bool started_ = false; // the card has listened
    ByteSchedule schedule_; // Recorded at a rate
    uint64_t waits_ = 0;

    // Kept from the flags above, so that the tests made at every window and
    // key test are one load each: the wire's kind lets a byte move now when
    // it has one (live; recorded and ready; gated, granted and the card
    // listening), and a key
    // test may grant a byte (a gated wire that listens and has no grant)
    // or start a recorded source (one that listens and is not ready).
    bool mayMove_ = false;
    enum class Armed : uint8_t { No, Grant, Start };
    Armed armed_ = Armed::No;

    unsigned emptyKeyTests_ = 0;
    // Empty key tests that make a run: kIdleAfterCommand after a command to
    // the card since the machine was last idle, else kIdleAfter.
    unsigned runLength_ = kIdleAfter;
    // The run ended with bytes unread: each key test looks again, and the
    // run starts afresh once they have all been read.
    bool unreadSeen_ = false;
    bool idleReported_ = false;
    bool undeliverable_ = false; // went idle, and no byte has moved since
    uint64_t seen_ = 0;
    Clock::TimePoint deadline_{};
};

} // namespace orvix
