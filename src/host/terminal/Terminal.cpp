#include "host/terminal/Terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/ScreenSnapshot.h"
#include "host/terminal/Display.h"
#include "host/terminal/Exchange.h"
#include "host/terminal/FrameSpacing.h"
#include "host/terminal/FrozenView.h"
#include "host/terminal/Keys.h"
#include "host/terminal/PaneHistory.h"
#include "host/terminal/ParkingClock.h"
#include "host/terminal/Signals.h"
#include "pc/Machine.h"
#include "platform/ExitCodes.h"

namespace orvix {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kFramePeriod = std::chrono::microseconds(1'000'000 / Terminal::kFrameRate);
// Frames in a row without a change, after which the loop dozes.
constexpr unsigned kDozeAfter = 4;
// While dozing, a look at the screen all the same this often.
constexpr milliseconds kDozeCheck{1000};
// How long a stopped program may take to reach its next window.
constexpr milliseconds kStopGrace{2000};
// Wait for a snapshot at most this long before asking again.
constexpr milliseconds kSnapshotWait{100};
// Until the program has put something on its screen, a look this often
// (for at most kStartupLooks), so that the first frame with content comes
// as soon as the program has drawn it rather than a frame period later.
constexpr std::chrono::microseconds kStartupLook{2000};
constexpr milliseconds kStartupLooks{500};
// How often the host's line is asked for.
constexpr milliseconds kHostLinePeriod{1000 / Terminal::kHostLineRate};

// Event bytes on the signal pipe (signal numbers are 64 at most).
constexpr uint8_t kSnapshotReady = 200;
constexpr uint8_t kActivity = 201;
constexpr uint8_t kProgramEnded = 202;
// Standard input was closed or failed: ended like a hang-up, but with no
// signal to end the process by.
constexpr int kInputLost = -1;

// The wait until `when`, at most a second, to the microsecond: a frame due
// is not put off to the next whole millisecond.
timespec WaitUntil(Clock::time_point when, Clock::time_point now)
{
    const long long us =
        when <= now ? 0 : std::min<long long>(std::chrono::ceil<std::chrono::microseconds>(when - now).count(), 1'000'000);
    return timespec{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
}

// Whether any cell shows a character (a blank screen is still being set up).
bool HasContent(const ScreenSnapshot& snapshot)
{
    for (std::size_t i = 0; i < snapshot.cells.size(); i += 2)
        if (snapshot.cells[i] != 0x00 && snapshot.cells[i] != 0x20)
            return true;
    return false;
}

[[noreturn]] void EndBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    raise(signal);
    std::_Exit(exits::Signalled(signal)); // should the signal be blocked
}

// One run of the front end: the loop on the calling thread.
class Session {
public:
    // parkedCapture copies the screen for a frame on this thread if the
    // CPU thread is parked, and says whether it did.
    Session(Machine& machine, SignalRouter& router, TerminalDisplay& display, SnapshotExchange& exchange,
            std::function<bool()> parkedCapture, std::function<std::string()> hostLine)
        : machine_(machine), router_(router), display_(display), exchange_(exchange),
          parkedCapture_(std::move(parkedCapture)), hostLine_(std::move(hostLine))
    {
        display_.TeachKeys(decoder_);
        bellsSeen_ = machine_.bells();
    }

    // Runs until the program has ended; returns 0, or why it was stopped
    // (a signal number or kInputLost).
    int Loop();
    // After the program has ended.
    void Finish();
    // The panes' history, for the frozen view (none: the view freezes, with
    // nothing to look back at).
    void SetHistory(PaneHistory* history) { history_ = history; }

private:
    void Tick(Clock::time_point now);
    void AskHostLine(Clock::time_point now);
    void ReadInput(Clock::time_point now);
    void HandleEvent(uint8_t code, Clock::time_point now);
    void Frame(Clock::time_point now);
    void Activate(Clock::time_point now);
    void Redraw();
    void BeginStop(int reason, Clock::time_point now);
    void ArmRestore() { router_.ArmRestore(STDIN_FILENO, display_.shellModes(), display_.RestoreBytes()); }
    // The frozen view: true when the key was its own.
    bool FreezeKey(const KeyEvent& event, Clock::time_point now);
    void FrozenFrame();
    void DrawFrozen();
    void ShowLine() { display_.ShowHostLine(frozen_.Line(hostText_)); }

    Machine& machine_;
    SignalRouter& router_;
    TerminalDisplay& display_;
    SnapshotExchange& exchange_;
    std::function<bool()> parkedCapture_;
    std::function<std::string()> hostLine_;
    std::string hostText_; // the host's line as last asked for
    Clock::time_point nextHostLine_ = Clock::now();
    KeyDecoder decoder_;
    std::vector<KeyEvent> events_;

    ScreenSnapshot frame_; // the last snapshot drawn
    ScreenSnapshot before_; // the one drawn before it
    Clock::time_point askedAt_{};
    FrameSpacing spacing_{std::chrono::duration_cast<FrameSpacing::Duration>(kFramePeriod)};
    uint64_t takenAtFrame_ = 0; // the card's bytes at the last frame
    bool haveFrame_ = false;
    bool shown_ = false; // a frame with content has been drawn
    Clock::time_point startupEnd_ = Clock::now() + kStartupLooks;
    bool requested_ = false;
    bool dozing_ = false;
    unsigned unchanged_ = 0;
    bool ended_ = false;
    bool inputOpen_ = true;
    int stopReason_ = 0;
    Clock::time_point nextFrame_ = Clock::now();

    Clock::time_point escapeDeadline_{};
    Clock::time_point stopDeadline_{};
    uint64_t bellsSeen_ = 0;

    FrozenView frozen_;
    PaneHistory* history_ = nullptr;
    bool awaitingCopy_ = false; // frozen, the history's copy not come yet
    ScreenSnapshot view_;       // the frozen view as drawn
};

int Session::Loop()
{
    ArmRestore();
    while (!ended_) {
        Clock::time_point now = Clock::now();
        Tick(now);
        AskHostLine(now);
        Clock::time_point wake = requested_ ? now + kSnapshotWait : nextFrame_;
        if (hostLine_)
            wake = std::min(wake, nextHostLine_);
        if (decoder_.Pending())
            wake = std::min(wake, escapeDeadline_);
        if (stopReason_ != 0)
            wake = std::min(wake, stopDeadline_);

        pollfd fds[2] = {{router_.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const timespec wait = WaitUntil(wake, now);
        const int ready = ppoll(fds, inputOpen_ ? 2 : 1, &wait, nullptr);
        now = Clock::now();
        if (ready < 0 && errno != EINTR)
            BeginStop(kInputLost, now);
        if (inputOpen_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadInput(now);
        if (decoder_.Pending() && now >= escapeDeadline_)
            decoder_.Flush(events_);
        for (const KeyEvent& event : events_) {
            if (FreezeKey(event, now))
                continue;
            if (event.kind == KeyEvent::Kind::Break)
                machine_.keyboard().Break();
            else
                machine_.keyboard().Type(event.key);
        }
        if (!events_.empty())
            Activate(now);
        events_.clear();

        if (fds[0].revents & POLLIN) {
            uint8_t codes[64];
            ssize_t n;
            // A short read has emptied the pipe: no second read to learn so.
            do {
                n = read(router_.fd(), codes, sizeof codes);
                for (ssize_t i = 0; i < n; ++i)
                    HandleEvent(codes[i], now);
            } while (n == ssize_t(sizeof codes));
        }
        if (!ended_ && stopReason_ != 0 && now >= stopDeadline_) {
            // The program did not stop: put the terminal back and end now.
            display_.Close(nullptr);
            router_.DisarmRestore();
            if (stopReason_ > 0)
                EndBySignal(stopReason_);
            std::_Exit(exits::Signalled(SIGHUP));
        }
    }
    return stopReason_;
}

void Session::Tick(Clock::time_point now)
{
    if (requested_ || stopReason_ != 0 || now < nextFrame_)
        return;
    if (frozen_.frozen()) {
        nextFrame_ = now + kDozeCheck; // the view stands: no frames
        return;
    }
    requested_ = true;
    askedAt_ = now;
    const bool startup = !shown_ && now < startupEnd_;
    nextFrame_ = now + (dozing_ ? kDozeCheck : startup ? kStartupLook : kFramePeriod);
    // A parked CPU thread has drawn all it will: its screen is copied here,
    // and it sleeps on. A running one answers at its next window; the wake
    // costs nothing then, and ends a wait it is about to begin.
    if (parkedCapture_()) {
        Frame(now);
        return;
    }
    exchange_.Request();
    machine_.RequestService();
}

void Session::AskHostLine(Clock::time_point now)
{
    if (!hostLine_ || now < nextHostLine_)
        return;
    nextHostLine_ = now + kHostLinePeriod;
    hostText_ = hostLine_();
    ShowLine();
}

void Session::ReadInput(Clock::time_point now)
{
    uint8_t bytes[256];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
        decoder_.Feed(std::span<const uint8_t>(bytes, std::size_t(n)), events_);
        escapeDeadline_ = now + KeyDecoder::kEscapeWait;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputOpen_ = false; // the terminal has gone
        BeginStop(kInputLost, now);
    }
}

// Whether two snapshots differ only in the top row.
bool OnlyTopRowDiffers(const ScreenSnapshot& a, const ScreenSnapshot& b)
{
    if (a.rows != b.rows || a.cols != b.cols || a.cursorRow != b.cursorRow || a.cursorCol != b.cursorCol ||
        a.cells.size() != b.cells.size() || a.cells.size() < 2 * std::size_t(a.cols))
        return false;
    const std::size_t top = 2 * std::size_t(a.cols);
    return std::equal(a.cells.begin() + std::ptrdiff_t(top), a.cells.end(), b.cells.begin() + std::ptrdiff_t(top));
}

void Session::Frame(Clock::time_point now)
{
    std::swap(before_, frame_);
    exchange_.Take(frame_);
    const bool hadFrame = haveFrame_;
    haveFrame_ = true;
    requested_ = false;
    if (frozen_.frozen()) {
        FrozenFrame();
        return;
    }
    const bool changed = display_.Draw(frame_);
    const uint64_t taken = machine_.wire().received();
    const FrameSpacing::Duration spacing =
        spacing_.AfterFrame(changed, changed && hadFrame && OnlyTopRowDiffers(before_, frame_),
                            hadFrame ? taken - takenAtFrame_ : 0);
    takenAtFrame_ = taken;
    if (const uint64_t bells = machine_.bells(); bells != bellsSeen_) {
        bellsSeen_ = bells;
        display_.Beep();
    }
    if (!shown_ && HasContent(frame_))
        shown_ = true;
    if (changed) {
        unchanged_ = 0;
        if (dozing_)
            Activate(now);
        if (spacing > FrameSpacing::Duration::zero())
            nextFrame_ = std::max(nextFrame_, askedAt_ + spacing);
        return;
    }
    if (!shown_ && now < startupEnd_)
        return; // the quick looks of the start do not count towards a doze
    if (!dozing_ && ++unchanged_ >= kDozeAfter) {
        // Doze, and look once more: a change made before the CPU thread saw
        // the doze is in that snapshot, one made after it is reported.
        dozing_ = true;
        exchange_.Doze();
        machine_.ServeEveryWindow(true); // so that activity is seen
        nextFrame_ = now;
    }
}

void Session::Activate(Clock::time_point now)
{
    unchanged_ = 0;
    if (!dozing_)
        return;
    dozing_ = false;
    exchange_.Wake();
    machine_.ServeEveryWindow(false);
    if (!requested_)
        nextFrame_ = now;
}

void Session::Redraw()
{
    if (frozen_.frozen() && !awaitingCopy_)
        DrawFrozen();
    else if (haveFrame_)
        display_.Draw(frame_);
}

bool Session::FreezeKey(const KeyEvent& event, Clock::time_point now)
{
    const bool waiting = frozen_.frozen() && awaitingCopy_;
    const unsigned deepest = history_ && !waiting ? history_->Deepest() : 0;
    const unsigned page = history_ && !waiting ? history_->PageRows() - 1 : 1;
    const FrozenView::Action action = frozen_.Key(event, deepest, page);
    switch (action) {
    case FrozenView::Action::PassOn: return false;
    case FrozenView::Action::Kept: return true;
    case FrozenView::Action::Freeze:
        if (history_) {
            // The CPU thread copies the history with its next screen copy.
            history_->TakeFrozen(); // a copy asked for by an earlier freeze
            history_->AskFreeze();
            awaitingCopy_ = true;
            if (!requested_) {
                exchange_.Request();
                requested_ = true;
            }
            machine_.RequestService();
        } else {
            view_ = frame_;
            view_.cursorRow = view_.rows;
            DrawFrozen();
        }
        ShowLine();
        return true;
    case FrozenView::Action::Moved:
        DrawFrozen();
        ShowLine();
        return true;
    case FrozenView::Action::Live:
    case FrozenView::Action::LiveThenPassOn: break;
    }
    // Live again: a frame at once, drawn over the frozen view.
    awaitingCopy_ = false;
    ShowLine();
    nextFrame_ = now;
    Activate(now);
    return action == FrozenView::Action::Live;
}

void Session::FrozenFrame()
{
    if (!awaitingCopy_)
        return;
    if (!history_->TakeFrozen()) {
        // Copied before the ask was seen: once more.
        exchange_.Request();
        requested_ = true;
        machine_.RequestService();
        return;
    }
    awaitingCopy_ = false;
    DrawFrozen();
}

void Session::DrawFrozen()
{
    if (awaitingCopy_)
        return;
    if (history_)
        history_->Compose(frozen_.back(), view_);
    if (view_.cells.size() >= std::size_t(view_.rows) * view_.cols * 2 && !view_.cells.empty())
        display_.Draw(view_);
}


void Session::BeginStop(int reason, Clock::time_point now)
{
    if (stopReason_ != 0)
        return;
    stopReason_ = reason;
    stopDeadline_ = now + kStopGrace;
    machine_.RequestStop(exits::Signalled(reason > 0 ? reason : SIGHUP));
}

void Session::HandleEvent(uint8_t code, Clock::time_point now)
{
    switch (code) {
    case kSnapshotReady: Frame(now); break;
    case kActivity: Activate(now); break;
    case kProgramEnded: ended_ = true; break;
    case SIGWINCH:
        display_.Resized();
        Redraw();
        Activate(now);
        break;
    case SIGINT: machine_.keyboard().Break(); break;
    case SIGTSTP:
        display_.Suspend();
        router_.DisarmRestore();
        router_.StopProcess(SIGTSTP); // stopped here until continued
        ArmRestore();
        display_.Resume();
        Redraw();
        break;
    case SIGCONT:
        display_.Resume();
        Redraw();
        break;
    default:
        if (SignalRouter::Terminating(code))
            BeginStop(code, now);
        break;
    }
}

void Session::Finish()
{
    // The CPU thread has ended: this thread may read the machine now.
    ScreenSnapshot last;
    CaptureScreen(machine_, last);
    if (machine_.bells() != bellsSeen_)
        display_.Beep();
    display_.Close(stopReason_ == 0 ? &last : nullptr);
    router_.DisarmRestore();
}

} // namespace

bool Terminal::Available()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && TerminalUsable();
}

int Terminal::Rows()
{
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        winsize size{};
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
            return size.ws_row;
    }
    return 0;
}

Terminal::Terminal(Machine& machine, ParkingClock& parking) : machine_(machine), parking_(parking) {}

int Terminal::Run(const std::function<int()>& runProgram, const std::function<void()>& beforeSignalEnd)
{
    const Outcome outcome = RunSession(runProgram);
    if (outcome.signal > 0) {
        if (beforeSignalEnd)
            beforeSignalEnd();
        EndBySignal(outcome.signal);
    }
    return outcome.exitCode;
}

Terminal::Outcome Terminal::RunSession(const std::function<int()>& runProgram)
{
    // Handlers first: curses then leaves these signals to us.
    SignalRouter router;
    TerminalDisplay display;
    SnapshotExchange exchange([&router](SnapshotExchange::Event event) {
        router.Post(event == SnapshotExchange::Event::Snapshot ? kSnapshotReady : kActivity);
    });
    // The CPU thread's own: the screen and bells of the last snapshot, and
    // a copy to compare with them while the terminal dozes. Once the CPU
    // thread runs, the terminal thread touches them only while it is parked.
    ScreenSnapshot captured, probe;
    uint64_t capturedBells = machine_.bells();
    std::function<void(ScreenSnapshot&)> capture; // set below, once the history is made
    Session session(machine_, router, display, exchange,
                    [&] { return parking_.WhileParked([&] { exchange.CaptureHere(capture); }); }, hostLine_);
    // The panes' history, made before the program runs; it sees each row
    // before the observer that was there (the log), and hands it on.
    std::unique_ptr<PaneHistory> history;
    if (historyRows_ > 0) {
        history = std::make_unique<PaneHistory>(historyRows_);
        history->SetNext(machine_.video().scrollObserver());
        machine_.video().SetScrollObserver(history.get());
        session.SetHistory(history.get());
    }
    struct ObserverBack {
        Machine& machine;
        PaneHistory* history;
        ~ObserverBack()
        {
            if (history)
                machine.video().SetScrollObserver(history->next());
        }
    } observerBack{machine_, history.get()};

    capture = [&](ScreenSnapshot& s) {
        CaptureScreen(machine_, s);
        if (history)
            history->CaptureIfAsked(s);
        captured.rows = s.rows;
        captured.cols = s.cols;
        captured.cursorRow = s.cursorRow;
        captured.cursorCol = s.cursorCol;
        captured.cells.assign(s.cells.begin(), s.cells.end());
        capturedBells = machine_.bells();
        if (captureHook_)
            captureHook_();
    };
    auto changed = [&] {
        CaptureScreen(machine_, probe);
        return machine_.bells() != capturedBells || probe.rows != captured.rows || probe.cols != captured.cols ||
               probe.cursorRow != captured.cursorRow || probe.cursorCol != captured.cursorCol ||
               probe.cells != captured.cells;
    };
    machine_.SetServiceHook([&] { exchange.Service(capture, changed); });
    parking_.SetBeforePark([&] { exchange.Parking(changed); });
    std::atomic<int> exitCode{exits::kInternalError};
    std::thread cpu([&] {
        try {
            exitCode = runProgram();
        } catch (...) {
            // an exception that the machine did not catch: the program crashed
        }
        router.Post(kProgramEnded);
    });
    // Whatever leaves this function, the CPU thread has ended first.
    struct Joiner {
        Machine& machine;
        ParkingClock& parking;
        std::thread& thread;
        ~Joiner()
        {
            if (thread.joinable()) {
                machine.RequestStop(exits::kInternalError);
                thread.join();
            }
            machine.SetServiceHook({});
            parking.SetBeforePark({});
        }
    } joiner{machine_, parking_, cpu};

    const int stopReason = session.Loop();
    cpu.join();
    machine_.SetServiceHook({});
    parking_.SetBeforePark({});
    session.Finish();
    frames_ = display.frames();
    return {exitCode.load(), stopReason > 0 ? stopReason : 0};
}

} // namespace orvix
