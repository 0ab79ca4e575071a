#pragma once
// One run of the monitor, from a plan: opens the source and the outputs
// (under an OpeningWatch, so that a signal or --timeout ends an open that
// waits), builds the machine with the program on it and the inlet in
// front of its wire with the taps, the log, the keys typed at idle, the
// signals and the watchdog, runs the program in the terminal or headless,
// and ends with one RunReport that --stats, the information line and the
// JSON dump read.
//
// Threads: the caller's (the terminal's, or headless the CPU's), the
// source's (one or more; a merge adds its own), the capture, log and trace
// writers (OutputWriter), the thru's sender (a thread, or JACK's process
// callback), the headless signal watcher and the watchdog; each is started
// and joined here or by the object that owns it.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/Bind.h"
#include "host/HeadlessSignals.h"
#include "host/info/InfoCounters.h"
#include "host/WriteAll.h"
#include "host/capture/Capture.h"
#include "host/filter/MidiFilter.h"
#include "host/inlet/Inlet.h"
#include "host/log/RowLog.h"
#include "host/run/RunPlan.h"
#include "host/run/RunReport.h"
#include "host/send/Send.h"
#include "host/trace/Trace.h"
#include "host/sources/Source.h"
#include "host/thru/Thru.h"
#include "host/terminal/ParkingClock.h"
#include "pc/Clock.h"

namespace orvix {

class HostRun {
public:
    explicit HostRun(RunPlan plan);
    ~HostRun();
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    // Opens, runs and reports: the process's exit code.
    int Execute();

    // The outcome, complete once Execute has returned.
    const RunReport& report() const { return report_; }

private:
    // Opens the source, the capture and the log; false with the reason.
    bool Open(std::string& error);
    // Builds the machine and the inlet in front of its wire, with the taps,
    // the log and the hooks.
    void Assemble();
    void StartWatchdog();
    int RunProgram();
    // The report as it stands; program counters straight from the program
    // (CPU thread, or once it has ended), or as last published (any thread).
    RunReport ReportNow(bool onCpuThread) const;
    void PublishProgramCounters();
    void PrintDump();
    // The host's end of the run, once: at the program's end, or before a
    // signal ends the process in a terminal. Finish stops the source and
    // the writers and completes the report; Say sets how the run ended and
    // prints what the user asked for and what went wrong.
    void Finish();
    void Say(int exitCode);

    RunPlan plan_;
    const HostOptions& options_;
    SteadyClock clock_;
    // The machine's clock in a terminal run: the terminal copies the screen
    // of a parked CPU thread itself.
    ParkingClock cpuClock_;
    // Declared in the order they may be destroyed in reverse: the machine
    // outlives its taps, the source that pushes into them and the threads
    // that reach it.
    std::unique_ptr<BoundProgram> bound_;
    std::unique_ptr<Inlet> inlet_;
    std::unique_ptr<InfoCounters> info_;
    std::unique_ptr<MidiFilter> filter_;
    std::unique_ptr<ArrivalTime> traceTime_;
    std::optional<Trace> trace_;
    std::unique_ptr<Capture> capture_;
    std::unique_ptr<Thru> thru_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<Send> send_; // uses the source and the trace
    int logFd_ = -1;
    std::optional<RowLog> log_;
    int traceFd_ = -1;
    HeadlessSignals signals_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;

    std::thread watchdog_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> timedOut_{false};
    bool timeoutHandled_ = false;
    std::size_t keysTyped_ = 0;
    bool dumped_ = false;
    WriteResult dumpWritten_;
    bool said_ = false;

    // The program's counters, published by the CPU thread for the line.
    std::atomic<uint64_t> overrunDrops_{0};
    std::atomic<uint64_t> ringPeak_{0};

    RunReport report_;
};

} // namespace orvix
