#include "host/run/HostRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/info/HostLine.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "host/Visible.h"
#include "host/run/OpeningWatch.h"
#include "host/terminal/Terminal.h"
#include "pc/Machine.h"
#include "platform/ExitCodes.h"

namespace orvix {

namespace {


// How a paced rate reads on the command line.
std::string RateText(const Rate& rate)
{
    return rate.bytesPerSecond == kWireBytesPerSecond ? "wire" : std::to_string(rate.bytesPerSecond);
}

std::string DumpOf(DumpFormat format, Machine& machine, const RunReport& report)
{
    ScreenSnapshot snapshot;
    CaptureScreen(machine, snapshot);
    switch (format) {
    case DumpFormat::Text: return DumpText(snapshot);
    case DumpFormat::Ansi: return DumpAnsi(snapshot);
    case DumpFormat::Json: return DumpJson(snapshot, ReportJson(report));
    case DumpFormat::Html: return DumpHtml(snapshot);
    case DumpFormat::None: break;
    }
    return {};
}

} // namespace

HostRun::HostRun(RunPlan plan) : plan_(std::move(plan)), options_(plan_.options)
{
    if (options_.timeoutSeconds > 0)
        deadline_ = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(options_.timeoutSeconds));
}

HostRun::~HostRun()
{
    finished_ = true;
    if (watchdog_.joinable())
        watchdog_.join();
}

bool HostRun::Open(std::string& error)
{
    // Headless, the ending signals are blocked before any thread starts
    // (JACK's client starts threads as it opens), so none of them can take
    // one; the watch reads them until the machine's own watcher does.
    OpeningWatch watch(!plan_.terminal, deadline_,
                       options_.in.empty() ? "the MIDI input" : "--in " + FirstInputText(options_.in),
                       [this](int, std::string_view why) {
                           std::cerr << "orvix: " << why << '\n';
                           if (options_.stats)
                               std::cerr << StatsText(report_);
                       });
    SourceOptions sourceOptions = plan_.source;
    sourceOptions.opening = [&watch](const std::string& in) {
        watch.Opening(in.empty() ? "the MIDI input" : "--in " + in);
    };
    source_ = OpenSource(sourceOptions, error);
    if (!source_)
        return false;
    if (!options_.capture.empty()) {
        watch.Opening("--capture " + options_.capture);
        capture_ = Capture::Open(options_.capture, options_.force, error);
        if (!capture_)
            return false;
    }
    // Opened before the machine is built, so that a log that cannot be
    // written ends the run before anything starts.
    if (!options_.logPath.empty()) {
        watch.Opening("--log " + options_.logPath);
        logFd_ = OpenOutputFile(options_.logPath, "the log", error);
        if (logFd_ < 0)
            return false;
    }
    if (plan_.thru) {
        watch.Opening(plan_.thru->Label());
        thru_ = OpenThru(*plan_.thru, error);
        if (!thru_)
            return false;
    }
    if (plan_.send) {
        watch.Opening(plan_.send->to ? plan_.send->to->Label() : "--send");
        send_ = Send::Open(*plan_.send, *source_, error);
        if (!send_)
            return false;
    }
    if (!options_.tracePath.empty()) {
        watch.Opening("--trace " + options_.tracePath);
        traceFd_ = OpenOutputFile(options_.tracePath, "the trace", error);
        if (traceFd_ < 0)
            return false;
    }
    return true;
}

void HostRun::Assemble()
{
    bound_ = std::make_unique<BoundProgram>(plan_.machine, source_->pacing(), plan_.terminal ? &cpuClock_ : nullptr);
    Machine& machine = bound_->machine;
    inlet_ = std::make_unique<Inlet>(machine.wire());
    Inlet& inlet = *inlet_;
    // An output that cannot keep up holds a recorded source back, so that
    // nothing is lost, and drops what a live one delivers (OutputWriter.h).
    const WhenFull whenFull =
        source_->pacing().kind == MidiWire::Kind::Live ? WhenFull::Drop : WhenFull::Wait;
    if (capture_) {
        // A capture that cannot be written ends the run.
        capture_->OnFailure([&machine] { machine.RequestStop(exits::kHostError); });
        capture_->SetWhenFull(whenFull);
        capture_->TapOn(inlet);
        if (source_->pacing().kind == MidiWire::Kind::Recorded)
            capture_->PaceAt(source_->pacing().bytesPerSecond);
    }
    info_ = std::make_unique<InfoCounters>(clock_);
    inlet.AddTap(*info_);
    // The thru sees the bytes as the source delivers them, before any filter.
    if (thru_)
        inlet.AddTap(*thru_);
    // The filter comes after the taps above: the capture and the line see
    // what the source sent, the card what passes.
    if (options_.filter.Any()) {
        filter_ = std::make_unique<MidiFilter>(options_.filter);
        inlet.SetStage(filter_.get());
    }
    // The trace sees what the card is given, behind the filter. Its times are
    // the source's own where it has them, else of arrival.
    if (traceFd_ >= 0) {
        traceTime_ = std::make_unique<ArrivalTime>(clock_);
        // As the log's: a failed write ends the run, a reader gone quietly.
        trace_.emplace(traceFd_, TraceStyle{options_.traceFormat, options_.traceClock, options_.middleC}, *traceTime_,
                       [&machine](int err) { machine.RequestStop(err == EPIPE ? 0 : exits::kHostError); });
        trace_->SetWhenFull(whenFull);
        inlet.AddQueuedTap(*trace_);
    }
    if (logFd_ >= 0) {
        // A write that fails ends the run; a reader of standard output that
        // went away ends it quietly.
        log_.emplace(logFd_, options_.logFormat, clock_,
                     [&machine](int err) { machine.RequestStop(err == EPIPE ? 0 : exits::kHostError); });
        log_->SetPauseCounter(&machine.pacer().waits());
        // The CPU thread waits for room no more once the end is coming: a
        // key for the program, a stop, the program's end, the deadline.
        log_->SetWhenFull(whenFull);
        log_->StopHoldingWhen(
            [this, &machine] { return machine.Ending() || timedOut_ || machine.keyboard().HasKey(); });
        // Rows stand at the source's own time where it has one.
        inlet.KeepSourceTimes();
        log_->SetSourceTimes(&machine.wire());
        machine.video().SetScrollObserver(&*log_);
    }
    machine.SetIdleHook([this, &machine] {
        if (options_.dumpAt == DumpAt::Idle)
            PrintDump();
        // In a terminal the user types: only keys given with --keys, no q.
        if (plan_.terminal && keysTyped_ >= options_.keys.size())
            return;
        const uint16_t key = keysTyped_ < options_.keys.size() ? options_.keys[keysTyped_] : keys::Char('q');
        ++keysTyped_;
        if (key == keys::kCtrlBreak)
            machine.keyboard().Break();
        else
            machine.keyboard().Type(key);
    });
}

void HostRun::StartWatchdog()
{
    if (!deadline_)
        return;
    Machine& machine = bound_->machine;
    // Headless, the dump comes first, on the CPU thread; the terminal keeps
    // the service hook for its frames and the run simply stops.
    if (!plan_.terminal)
        machine.SetServiceHook([this, &machine] {
            if (timedOut_ && !timeoutHandled_) {
                timeoutHandled_ = true;
                PrintDump();
                machine.RequestStop(exits::kTimeout);
            }
        });
    watchdog_ = std::thread([this, &machine] {
        while (!finished_ && std::chrono::steady_clock::now() < *deadline_)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished_) {
            timedOut_ = true;
            if (plan_.terminal)
                machine.RequestStop(exits::kTimeout);
            else
                machine.RequestService();
        }
    });
}

RunReport HostRun::ReportNow(bool onCpuThread) const
{
    RunReport report = report_;
    Machine& machine = bound_->machine;
    const MidiDriver& driver = bound_->program.driver;
    // What came in: what the card took, and what the filter left out, less
    // the status bytes it gave back (read first: each follows a byte left
    // out, and the filter counts that one first).
    report.received = machine.wire().received();
    if (filter_) {
        const uint64_t restored = filter_->restored();
        report.received += filter_->filtered() - restored;
    }
    report.dropped.liveWire = machine.wire().droppedLive();
    report.dropped.leftUnread = machine.wire().droppedUnread() + source_->leftUnread();
    report.dropped.sourceRing = source_->dropped();
    report.dropped.kernel = source_->droppedKernel();
    report.dropped.programOverrun = onCpuThread ? driver.overrunDrops() : overrunDrops_.load();
    report.ringPeak = onCpuThread ? driver.ringPeak() : ringPeak_.load();
    const InfoReading reading = info_->Read();
    report.lastBpm = reading.lastBpm;
    report.sensingLosses = reading.sensingLosses;
    if (thru_)
        report.thru = ThruCounts{thru_->sent(), thru_->dropped(), thru_->Failure()};
    report.filtered = filter_ ? filter_->filtered() : 0;
    return report;
}

void HostRun::PublishProgramCounters()
{
    overrunDrops_.store(bound_->program.driver.overrunDrops(), std::memory_order_relaxed);
    ringPeak_.store(bound_->program.driver.ringPeak(), std::memory_order_relaxed);
}

// The dump, once. A reader that has gone away ends it quietly; any other
// failure is reported at the end and ends the run with exit code 2.
void HostRun::PrintDump()
{
    if (options_.dump == DumpFormat::None || dumped_)
        return;
    dumped_ = true;
    if (log_ && plan_.logToStdout)
        log_->Sync(); // rows scrolled before the dump come before it
    if (trace_ && plan_.traceToStdout)
        trace_->Sync();
    dumpWritten_ = WriteAll(STDOUT_FILENO, DumpOf(options_.dump, bound_->machine, ReportNow(true)));
}

void HostRun::Finish()
{
    // Once; it also stops the watchdog.
    if (finished_.exchange(true))
        return;
    if (watchdog_.joinable())
        watchdog_.join();
    if (plan_.terminal && timedOut_)
        timeoutHandled_ = true;
    Machine& machine = bound_->machine;
    // The end is coming: no output holds a source or the CPU any longer.
    if (capture_)
        capture_->StopHolding();
    if (log_)
        log_->StopHolding();
    if (trace_)
        trace_->StopHolding();
    source_->Stop();
    // A run someone ended (in a terminal, by a signal, by the timeout)
    // ends at once; a headless run whose input is done sends the rest.
    const bool hurry = plan_.terminal || timeoutHandled_ || signals_.taken() != 0 || report_.end == RunEnd::Signal;
    if (send_)
        send_->Finish(hurry); // before the trace's end: it traces what it sent
    if (thru_) {
        if (hurry)
            thru_->Hurry();
        thru_->Finish(); // the source has stopped: nothing more comes
    }
    // A reader of a log or trace that went away ends it quietly.
    const auto failure = [](int error, const std::string& what, const std::string& path) {
        return error == 0 || error == EPIPE ? std::string()
                                            : "cannot write the " + what + " to " + Visible(path) + ": " +
                                                  std::strerror(error);
    };
    if (capture_) {
        std::string captureError;
        const bool ok = capture_->Finish(captureError);
        report_.outputs.push_back({"capture", ok ? "" : captureError.empty() ? "the capture failed" : captureError,
                                   capture_->lost(), "--capture " + Visible(options_.capture)});
    }
    if (log_) {
        machine.video().SetScrollObserver(nullptr);
        log_->Finish();
        report_.outputs.push_back({"log", failure(log_->error(), "log", options_.logPath), log_->lost(),
                                   "--log " + Visible(options_.logPath), "rows"});
    }
    if (trace_) {
        trace_->Finish();
        report_.outputs.push_back({"trace", failure(trace_->error(), "trace", options_.tracePath), trace_->lost(),
                                   "--trace " + Visible(options_.tracePath)});
    }
    PrintDump();
    if (!dumpWritten_.ok() && !dumpWritten_.readerGone())
        report_.outputs.push_back(
            {"dump", "cannot write the dump to standard output: " + dumpWritten_.reason(), 0, "--dump"});
    // The program has ended: its counters may be read here.
    report_ = ReportNow(true);
}

void HostRun::Say(int exitCode)
{
    if (said_)
        return;
    said_ = true;
    report_.exitCode = exitCode;
    if (report_.end == RunEnd::Signal)
        ; // ended by a signal in a terminal, before the program's end
    else if (report_.WriteFailed() || exitCode == exits::kHostError)
        report_.end = RunEnd::HostError;
    else if (timeoutHandled_ && exitCode == exits::kTimeout)
        report_.end = RunEnd::Timeout;
    else if (const int signal = signals_.taken(); signal != 0 && exitCode == exits::Signalled(signal)) {
        report_.end = RunEnd::Signal;
        report_.signal = signal;
    } else
        report_.end = RunEnd::Program;

    for (const std::string& notice : source_->notices().All())
        std::cerr << "orvix: " << Visible(notice) << '\n';
    if (thru_)
        for (const std::string& message : thru_->ExitMessages())
            std::cerr << "orvix: " << message << '\n';
    if (send_)
        for (const std::string& message : send_->ExitMessages())
            std::cerr << "orvix: " << message << '\n';
    const uint64_t overrunDrops = report_.dropped.programOverrun;
    if (overrunDrops > 0 && source_->pacing().kind == MidiWire::Kind::Recorded && source_->pacing().bytesPerSecond > 0)
        std::cerr << "orvix: " << overrunDrops << " bytes dropped: the program could not keep up with --rate "
                  << RateText(plan_.rate) << "; --rate max replays without loss\n";
    if (options_.stats)
        std::cerr << StatsText(report_);
    for (const OutputReport& output : report_.outputs) {
        if (!output.failure.empty())
            std::cerr << "orvix: " << Visible(output.failure) << '\n';
        else if (output.lost > 0)
            std::cerr << "orvix: " << output.label << ": " << output.lost << ' ' << output.unit
                      << " lost: the output did not take them in time\n";
    }
}

int HostRun::RunProgram()
{
    return bound_->Run(options_.params);
}

int HostRun::Execute()
{
    std::string error;
    if (!Open(error)) {
        std::cerr << "orvix: " << error << '\n';
        return exits::kHostError;
    }
    Assemble();
    Machine& machine = bound_->machine;
    // Headless, signals go to a thread of their own; they were blocked
    // before any other thread started, so none of those can take one.
    if (!plan_.terminal && !signals_.Start(machine, error)) {
        std::cerr << "orvix: " << error << '\n';
        return exits::kHostError;
    }
    StartWatchdog();

    // A thru that can keeps the source's time where it is real time.
    if (thru_ && source_->realTimes())
        thru_->KeepTimes(std::chrono::steady_clock::now());
    // The trace's arrival times and the source's own time start together,
    // so that a message sent (stamped on arrival time) and its answer (on
    // the source's) stand in their order.
    if (traceTime_)
        traceTime_->Restart();
    source_->Start(*inlet_);
    if (send_)
        send_->Start(*source_, trace_ ? &*trace_ : nullptr);
    int exitCode = 0;
    if (plan_.terminal) {
        // The host line, built on the terminal's thread, with the report
        // as it stands.
        HostLine hostLine(*info_, *source_, FirstInputText(options_.in), [this] {
            const RunReport report = ReportNow(false);
            HostFigures figures{report.dropped.Total(), std::nullopt, {}};
            if (filter_)
                figures.filtered = report.filtered;
            if (thru_)
                figures.thru = thru_->LineText();
            return figures;
        });
        Terminal front(machine, cpuClock_);
        front.SetHistory(options_.historyRows);
        front.SetCaptureHook([this] { PublishProgramCounters(); });
        front.SetHostLine([&hostLine] { return hostLine.Text(); });
        exitCode = front.Run([this] { return RunProgram(); },
                             [this] {
                                 report_.end = RunEnd::Signal;
                                 Finish();
                                 Say(0);
                             });
    } else {
        exitCode = RunProgram();
    }
    Finish();
    if (report_.WriteFailed())
        exitCode = exits::kHostError;
    Say(exitCode);
    return exitCode;
}

} // namespace orvix
