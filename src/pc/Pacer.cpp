#include "pc/Pacer.h"

#include <algorithm>

namespace orvix {

using Kind = MidiWire::Kind;

Pacer::Pacer(Waker& waker, Clock& clock, Pacing pacing, std::size_t capacity)
    : waker_(waker), clock_(clock), pacing_(pacing), wire_(waker, pacing.kind, capacity),
      ready_(!(pacing.kind == Kind::Recorded && pacing.afterFirstWait)),
      schedule_(pacing.kind == Kind::Recorded ? pacing.bytesPerSecond : 0)
{
    Update();
}

void Pacer::SetListening(bool listening)
{
    if (listening == listening_)
        return;
    listening_ = listening;
    Update();
    if (listening) {
        // What a live wire carried while the card was deaf is gone.
        if (pacing_.kind == Kind::Live)
            wire_.DropQueued();
        if (!started_) {
            started_ = true;
            if (ready_)
                schedule_.StartAt(clock_.Now());
        }
    }
    wire_.SetListening(listening);
}

int Pacer::TakePaced()
{
    if (!wire_.HasBytes())
        return -1;
    if (!listening_) {
        if (pacing_.kind == Kind::Live)
            wire_.DropQueued();
        return -1;
    }
    if (pacing_.kind == Kind::Recorded) {
        if (!ready_)
            return -1;
        if (schedule_.rate() != 0 && !schedule_.Due(clock_.Now()))
            return -1;
    }
    const int next = wire_.TakeNext();
    if (next < 0)
        return -1;
    schedule_.Released();
    undeliverable_ = false;
    return next;
}

void Pacer::CardCommand()
{
    SetCommandSinceIdle(true);
    emptyKeyTests_ = 0;
    unreadSeen_ = false;
}

void Pacer::Progress()
{
    emptyKeyTests_ = 0;
    unreadSeen_ = false;
    idleReported_ = false;
}

bool Pacer::NothingCanArrive(const CpuState& cpu) const
{
    if (cpu.cardHolds && cpu.cardHeard)
        return false;
    // The end is read before the queue: a source pushes its last bytes
    // before it ends the wire, so once the end is seen, so are they.
    if (!cpu.cardHolds && listening_)
        return wire_.ended() && !wire_.HasBytes();
    // The card takes nothing more (it does not listen, or holds a byte no
    // handler hears). A live byte is dropped as it comes; a recorded source
    // is waited for until it has offered its bytes or ended, so that what it
    // holds is counted as undeliverable whenever its thread gets to run.
    return pacing_.kind == Kind::Live || wire_.HasBytes() || wire_.ended();
}

void Pacer::Start()
{
    ready_ = true;
    Update();
    schedule_.StartAt(clock_.Now());
}

Pacer::Step Pacer::EndOfRun(const CpuState& cpu)
{
    // Read before what decides the step: whatever arrives from here on
    // ends a wait at once. Only this step can wait, so the key tests
    // before it leave alone the line every source writes to.
    seen_ = waker_.Generation();
    // Asked again after that read, so that a wait ends on anything the
    // source has been given since the ask in KeyTestCounts.
    if (!wire_.HasBytes())
        wire_.Refill();
    return AfterEmptyRun(cpu);
}

Pacer::Step Pacer::AfterEmptyRun(const CpuState& cpu)
{
    deadline_ = Clock::TimePoint::max(); // Wait bounds it
    if (!cpu.inputEmpty) {
        unreadSeen_ = true;
        emptyKeyTests_ = runLength_ - 1;
        return Step::Run;
    }
    if (unreadSeen_) {
        unreadSeen_ = false;
        emptyKeyTests_ = 0;
        return Step::Run;
    }
    if (NothingCanArrive(cpu)) {
        if (!idleReported_) {
            idleReported_ = true;
            SetCommandSinceIdle(false);
            undeliverable_ = true; // whatever the wire holds now or later cannot move
            return Step::Idle;
        }
        return Step::Block;
    }
    // A byte may come: wait for it, unless one may move now.
    if (cpu.cardHolds && cpu.cardHeard)
        return Step::Run;
    if (listening_ && wire_.HasBytes()) {
        if (pacing_.kind != Kind::Recorded || pacing_.bytesPerSecond == 0)
            return Step::Run;
        const Clock::TimePoint due = schedule_.NextDue();
        if (due <= clock_.Now())
            return Step::Run;
        deadline_ = std::min(deadline_, due);
    }
    SetCommandSinceIdle(false);
    return Step::Block;
}

bool Pacer::Wait()
{
    ++waits_;
    return clock_.WaitUntil(waker_, seen_, std::min(deadline_, clock_.Now() + kLongestWait));
}

void Pacer::Close()
{
    if (undeliverable_)
        wire_.DropQueued(MidiWire::DropCause::Unread);
    wire_.Close();
}

} // namespace orvix
