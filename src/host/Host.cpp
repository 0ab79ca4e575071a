#include "host/Host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/Bind.h"
#include "host/HeadlessSignals.h"
#include "host/HostLine.h"
#include "host/HostOptions.h"
#include "host/InfoLine.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "host/Visible.h"
#include "host/WriteAll.h"
#include "host/capture/Capture.h"
#include "host/info/SourceStatus.h"
#include "host/log/RowLog.h"
#include "host/sources/ListPorts.h"
#include "host/sources/Source.h"
#include "host/terminal/Terminal.h"
#include "monitor/Program.h"
#include "pc/Machine.h"

namespace orvix {

namespace {

constexpr uint8_t kTimeoutExit = 124;
constexpr uint8_t kHostErrorExit = 2;

// The screen in a dump format, for standard output.
std::string DumpOf(DumpFormat format, Machine& machine)
{
    ScreenSnapshot snapshot;
    CaptureScreen(machine, snapshot);
    switch (format) {
    case DumpFormat::Text: return DumpText(snapshot);
    case DumpFormat::Ansi: return DumpAnsi(snapshot);
    case DumpFormat::Json: return DumpJson(snapshot);
    case DumpFormat::Html: return DumpHtml(snapshot);
    case DumpFormat::None: break;
    }
    return {};
}

bool DescriptorOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A closed standard descriptor gets /dev/null, so that no file the run opens
// later takes its number and receives what was meant for it.
void PlugDescriptor(int fd)
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
}

// Help, version and lists on standard output: 0, or 2 with a message when
// they cannot be written (a reader that has gone away is no error).
int PrintOut(std::string_view text, bool stdoutOpen)
{
    if (!stdoutOpen) {
        std::cerr << "orvix: cannot write to standard output: it is closed\n";
        return 2;
    }
    const WriteResult written = WriteAll(STDOUT_FILENO, text);
    if (written.ok() || written.readerGone())
        return 0;
    std::cerr << "orvix: cannot write to standard output: " << written.reason() << '\n';
    return 2;
}

// How a paced rate reads on the command line.
std::string RateText(const Rate& rate)
{
    return rate.bytesPerSecond == kWireBytesPerSecond ? "wire" : std::to_string(rate.bytesPerSecond);
}

} // namespace

int HostMain(int argc, char** argv)
{
    // A reader that goes away shows as EPIPE on the write, not as the end of
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    const bool stdoutOpen = DescriptorOpen(STDOUT_FILENO);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (!DescriptorOpen(fd))
            PlugDescriptor(fd);

    HostOptions options;
    const ParseResult parsed = ParseHostOptions(argc, argv, options);
    if (parsed.action == ParseResult::Action::Exit) {
        if (parsed.exitCode != 0) {
            std::cerr << parsed.message;
            return parsed.exitCode;
        }
        return PrintOut(parsed.message, stdoutOpen);
    }
    if (options.list)
        return PrintOut(ListPorts(), stdoutOpen);
    if (options.dump != DumpFormat::None && !stdoutOpen) {
        std::cerr << "orvix: --dump: standard output is closed\n";
        return kHostErrorExit;
    }

    const bool terminal = !options.headless && Terminal::Available();
    if (terminal && options.logPath == "-") {
        std::cerr << "orvix: --log - writes to standard output, which is the terminal: give a file, or run --headless\n";
        return 2;
    }
    const Rate rate = options.rate.value_or(terminal ? Rate{false, kWireBytesPerSecond} : Rate{true, 0});
    std::string error;
    SourceOptions sourceOptions;
    sourceOptions.name = options.in;
    sourceOptions.rate = rate;
    sourceOptions.rateGiven = options.rate.has_value();
    sourceOptions.loop = terminal;
    sourceOptions.terminal = terminal;
    // Some sources start threads as they open (JACK's client): headless,
    // those must not take the signals either.
    if (!terminal)
        HeadlessSignals::Block();
    std::unique_ptr<Source> source = OpenSource(sourceOptions, error);
    if (!source) {
        std::cerr << "orvix: " << error << '\n';
        return kHostErrorExit;
    }
    std::unique_ptr<Capture> capture;
    if (!options.capture.empty()) {
        capture = Capture::Open(options.capture, options.force, error);
        if (!capture) {
            std::cerr << "orvix: " << error << '\n';
            return kHostErrorExit;
        }
    }

    MachineConfig config;
    config.cpu = options.cpu;
    config.card = options.card;
    config.mpuPort = options.mpuPort;
    config.mpuIrq = options.mpuIrq;
    config.mpuFault = options.mpuFault;
    config.display = DisplayProfile::For(
        options.display.value_or(AutoDisplayKind(terminal ? unsigned(std::max(0, Terminal::Rows())) : 0)));

    // Opened before the machine is built, so that a log that cannot be
    // written ends the run before anything starts.
    int logFd = -1;
    if (!options.logPath.empty()) {
        logFd = OpenLogOutput(options.logPath, error);
        if (logFd < 0) {
            std::cerr << "orvix: " << error << '\n';
            return 2;
        }
    }

    BoundProgram run(config, source->pacing());
    Machine& machine = run.machine;
    Program& program = run.program;
    if (capture) {
        // A capture that cannot be written ends the run.
        capture->OnFailure([&machine] { machine.RequestStop(kHostErrorExit); });
        machine.wire().AddTap(*capture);
        if (source->pacing().kind == MidiWire::Kind::Recorded)
            capture->PaceAt(source->pacing().bytesPerSecond);
    }

    SteadyClock clock;
    InfoLine info(clock);
    machine.wire().AddTap(info);
    std::optional<RowLog> log;
    if (logFd >= 0) {
        // A write that fails ends the run; a reader of standard output that
        // went away ends it quietly.
        log.emplace(logFd, options.logFormat, clock, [&machine](int err) {
            machine.RequestStop(err == EPIPE ? 0 : kHostErrorExit);
        });
        log->SetPauseCounter(&machine.pacer().waits());
        machine.video().SetScrollObserver(&*log);
    }
    const bool logToStdout = options.logPath == "-";

    // The dump, once. A reader that has gone away ends it quietly; any other
    // failure is reported at the end and ends the run with exit code 2.
    bool dumped = false;
    WriteResult dumpWritten;
    auto printDump = [&] {
        if (options.dump == DumpFormat::None || dumped)
            return;
        dumped = true;
        if (log && logToStdout)
            log->Sync(); // rows scrolled before the dump come before it
        dumpWritten = WriteAll(STDOUT_FILENO, DumpOf(options.dump, machine));
    };

    std::size_t keysTyped = 0;
    machine.SetIdleHook([&] {
        if (options.dumpAt == DumpAt::Idle)
            printDump();
        // In a terminal the user types: only keys given with --keys, no q.
        if (terminal && keysTyped >= options.keys.size())
            return;
        const uint16_t key = keysTyped < options.keys.size() ? options.keys[keysTyped] : keys::Char('q');
        ++keysTyped;
        if (key == keys::kCtrlBreak)
            machine.keyboard().Break();
        else
            machine.keyboard().Type(key);
    });

    // Headless, signals go to a thread of their own; they are blocked before
    // any other thread starts, so none of those can take one.
    HeadlessSignals signals;
    if (!terminal && !signals.Start(machine, error)) {
        std::cerr << "orvix: " << error << '\n';
        return 2;
    }

    std::atomic<bool> timedOut{false};
    bool timeoutHandled = false;
    std::thread watchdog;
    std::atomic<bool> finished{false};
    if (options.timeoutSeconds > 0 && !terminal) {
        machine.SetServiceHook([&] {
            if (timedOut && !timeoutHandled) {
                timeoutHandled = true;
                printDump();
                machine.RequestStop(kTimeoutExit);
            }
        });
        watchdog = std::thread([&] {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration<double>(options.timeoutSeconds);
            while (!finished && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!finished) {
                timedOut = true;
                machine.RequestService();
            }
        });
    }

    // The host's end of the run, once: at the program's end, or before a
    // signal ends the process in a terminal.
    bool captureFailed = false;
    bool logFailed = false;
    bool ended = false;
    auto endRun = [&] {
        if (ended)
            return;
        ended = true;
        finished = true;
        if (watchdog.joinable())
            watchdog.join();
        source->Stop();
        std::string captureError;
        captureFailed = capture && !capture->Finish(captureError);
        int logError = 0;
        if (log) {
            machine.video().SetScrollObserver(nullptr);
            log->Finish();
            logError = log->error();
        }
        logFailed = logError != 0 && logError != EPIPE;
        printDump();
        for (const std::string& notice : source->notices().All())
            std::cerr << "orvix: " << Visible(notice) << '\n';
        if (captureFailed)
            std::cerr << "orvix: " << Visible(captureError) << '\n';
        const uint64_t overrunDrops = program.driver.overrunDrops();
        if (overrunDrops > 0 && source->pacing().kind == MidiWire::Kind::Recorded &&
            source->pacing().bytesPerSecond > 0)
            std::cerr << "orvix: " << overrunDrops << " bytes dropped: the program could not keep up with --rate "
                      << RateText(rate) << "; --rate max replays without loss\n";
        if (options.stats) {
            std::cerr << "received: " << machine.wire().received() << '\n'
                      << "ring-peak: " << program.driver.ringPeak() << '\n'
                      << "dropped: " << machine.pacer().dropped() + source->dropped() + overrunDrops << '\n';
            const InfoReading reading = info.Read();
            char bpm[32] = "-";
            if (reading.lastBpm)
                std::snprintf(bpm, sizeof bpm, "%.1f", *reading.lastBpm);
            std::cerr << "clock-bpm: " << bpm << '\n' << "sensing-lost: " << reading.sensingLosses << '\n';
        }
        if (logFailed)
            std::cerr << "orvix: cannot write the log to " << Visible(options.logPath) << ": "
                      << std::strerror(logError) << '\n';
        if (!dumpWritten.ok() && !dumpWritten.readerGone())
            std::cerr << "orvix: cannot write the dump to standard output: " << dumpWritten.reason() << '\n';
    };

    auto runProgram = [&] { return run.Run(options.params); };
    source->Start(machine.wire());
    int exitCode = 0;
    if (terminal) {
        HostLine hostLine(source->notices());
        Terminal front(machine);
        // The host line, built on the terminal's thread: the source's
        // latest notice, then what the wire tap has gathered.
        SourceStatus status(source->notices());
        front.SetHostLine([&] {
            const std::string notice = hostLine.Text();
            const std::string counters = info.Text({options.in, status.Now(), machine.wire().dropped()});
            return notice.empty() ? counters : notice + " | " + counters;
        });
        exitCode = front.Run(runProgram, endRun);
    } else {
        exitCode = runProgram();
    }
    endRun();
    if (captureFailed || logFailed || (!dumpWritten.ok() && !dumpWritten.readerGone()))
        exitCode = kHostErrorExit;
    return exitCode;
}

} // namespace orvix
