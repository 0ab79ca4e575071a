#include "host/Host.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "host/Bind.h"
#include "host/HostOptions.h"
#include "host/InfoLine.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "host/Visible.h"
#include "host/info/SourceStatus.h"
#include "host/log/RowLog.h"
#include "host/sources/Source.h"
#include "host/terminal/Terminal.h"
#include "monitor/Program.h"
#include "pc/Machine.h"

namespace orvix {

namespace {

constexpr uint8_t kTimeoutExit = 124;

void PrintDump(DumpFormat format, Machine& machine)
{
    ScreenSnapshot snapshot;
    CaptureScreen(machine, snapshot);
    std::string out;
    switch (format) {
    case DumpFormat::Text: out = DumpText(snapshot); break;
    case DumpFormat::Ansi: out = DumpAnsi(snapshot); break;
    case DumpFormat::Json: out = DumpJson(snapshot); break;
    case DumpFormat::Html: out = DumpHtml(snapshot); break;
    case DumpFormat::None: return;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Headless runs: SIGINT is Ctrl-Break; SIGTERM and SIGHUP end the run.
class HeadlessSignals {
public:
    explicit HeadlessSignals(Machine& machine)
    {
        sigemptyset(&set_);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set_, sig);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::thread([this, &machine] {
            for (;;) {
                int sig = 0;
                if (sigwait(&set_, &sig) != 0 || sig == SIGUSR1)
                    return;
                if (sig == SIGINT)
                    machine.keyboard().Break();
                else
                    machine.RequestStop(uint8_t(128 + sig));
            }
        });
    }
    ~HeadlessSignals()
    {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    sigset_t set_{};
    std::thread thread_;
};

} // namespace

int HostMain(int argc, char** argv)
{
    HostOptions options;
    const ParseResult parsed = ParseHostOptions(argc, argv, options);
    if (parsed.action == ParseResult::Action::Exit) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    if (options.list) {
        std::puts("No live MIDI input ports can be opened in this build.");
        std::puts("Sources: --in demo, --in hex:BYTES, --in raw:PATH (file, FIFO or device; - for stdin).");
        return 0;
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
    sourceOptions.loop = terminal;
    std::unique_ptr<Source> source = OpenSource(sourceOptions, error);
    if (!source) {
        std::cerr << "orvix: " << error << '\n';
        return 2;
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

    SteadyClock clock;
    InfoLine info(clock);
    machine.wire().AddTap(info);
    std::optional<RowLog> log;
    if (logFd >= 0) {
        // A write that fails ends the run; a reader of standard output that
        // went away ends it quietly.
        log.emplace(logFd, options.logFormat, clock, [&machine](int err) {
            machine.RequestStop(err == EPIPE ? 0 : 2);
        });
        machine.video().SetScrollObserver(&*log);
    }
    const bool logToStdout = options.logPath == "-";
    auto printDump = [&] {
        if (log && logToStdout)
            log->Sync(); // rows scrolled before the dump come before it
        PrintDump(options.dump, machine);
    };

    bool dumped = false;
    std::size_t keysTyped = 0;
    machine.SetIdleHook([&] {
        if (options.dump != DumpFormat::None && options.dumpAt == DumpAt::Idle && !dumped) {
            printDump();
            dumped = true;
        }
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
    std::optional<HeadlessSignals> signals;
    if (!terminal)
        signals.emplace(machine);

    std::atomic<bool> timedOut{false};
    bool timeoutHandled = false;
    std::thread watchdog;
    std::atomic<bool> finished{false};
    if (options.timeoutSeconds > 0 && !terminal) {
        machine.SetServiceHook([&] {
            if (timedOut && !timeoutHandled) {
                timeoutHandled = true;
                if (options.dump != DumpFormat::None && !dumped) {
                    printDump();
                    dumped = true;
                }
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
                machine.waker().Notify();
            }
        });
    }

    auto runProgram = [&] { return run.Run(options.params); };
    source->Start(machine.wire());
    int exitCode = 0;
    if (terminal) {
        Terminal front(machine);
        // The information line, built on the terminal's thread from what
        // the wire tap has gathered.
        SourceStatus status(source->notices());
        front.SetHostLine([&] { return info.Text({options.in, status.Now(), machine.wire().dropped()}); });
        exitCode = front.Run(runProgram);
    } else {
        exitCode = runProgram();
    }
    finished = true;
    if (watchdog.joinable())
        watchdog.join();
    source->Stop();
    int logError = 0;
    if (log) {
        machine.video().SetScrollObserver(nullptr);
        log->Finish();
        logError = log->error();
    }

    if (options.dump != DumpFormat::None && !dumped)
        PrintDump(options.dump, machine);
    for (const std::string& notice : source->notices().All())
        std::cerr << "orvix: " << notice << '\n';
    if (options.stats) {
        std::cerr << "received: " << machine.wire().received() << '\n'
                  << "ring-peak: " << program.driver.ringPeak() << '\n'
                  << "dropped: " << machine.pacer().dropped() + program.driver.overrunDrops() << '\n';
        const InfoReading reading = info.Read();
        char bpm[32] = "-";
        if (reading.lastBpm)
            std::snprintf(bpm, sizeof bpm, "%.1f", *reading.lastBpm);
        std::cerr << "clock-bpm: " << bpm << '\n' << "sensing-lost: " << reading.sensingLosses << '\n';
    }
    if (logError != 0 && logError != EPIPE) {
        std::cerr << "orvix: cannot write the log to " << Visible(options.logPath) << ": " << std::strerror(logError)
                  << '\n';
        return 2;
    }
    return exitCode;
}

} // namespace orvix
