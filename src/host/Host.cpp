#include "host/Host.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "host/Bind.h"
#include "host/HostLine.h"
#include "host/HostOptions.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "host/capture/Capture.h"
#include "host/sources/Source.h"
#include "host/terminal/Terminal.h"
#include "monitor/Program.h"
#include "pc/Machine.h"

namespace orvix {

namespace {

constexpr uint8_t kTimeoutExit = 124;
constexpr uint8_t kHostErrorExit = 2;

void PrintDump(DumpFormat format, Machine& machine)
{
    ScreenSnapshot snapshot;
    CaptureScreen(machine, snapshot);
    std::string out;
    switch (format) {
    case DumpFormat::Text: out = DumpText(snapshot); break;
    case DumpFormat::Ansi: out = DumpAnsi(snapshot); break;
    case DumpFormat::Json: out = DumpJson(snapshot); break;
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
    const Rate rate = options.rate.value_or(terminal ? Rate{false, kWireBytesPerSecond} : Rate{true, 0});
    std::string error;
    SourceOptions sourceOptions;
    sourceOptions.name = options.in;
    sourceOptions.rate = rate;
    sourceOptions.rateGiven = options.rate.has_value();
    sourceOptions.loop = terminal;
    sourceOptions.terminal = terminal;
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

    bool dumped = false;
    std::size_t keysTyped = 0;
    machine.SetIdleHook([&] {
        if (options.dump != DumpFormat::None && options.dumpAt == DumpAt::Idle && !dumped) {
            PrintDump(options.dump, machine);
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
                    PrintDump(options.dump, machine);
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

    // The host's end of the run, once: at the program's end, or before a
    // signal ends the process in a terminal.
    bool captureFailed = false;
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
        if (options.dump != DumpFormat::None && !dumped)
            PrintDump(options.dump, machine);
        for (const std::string& notice : source->notices().All())
            std::cerr << "orvix: " << notice << '\n';
        if (captureFailed)
            std::cerr << "orvix: " << captureError << '\n';
        if (options.stats) {
            std::cerr << "received: " << machine.wire().received() << '\n'
                      << "ring-peak: " << program.driver.ringPeak() << '\n'
                      << "dropped: " << machine.pacer().dropped() + program.driver.overrunDrops() << '\n';
        }
    };

    auto runProgram = [&] { return run.Run(options.params); };
    source->Start(machine.wire());
    int exitCode = 0;
    if (terminal) {
        HostLine hostLine(source->notices());
        Terminal front(machine);
        front.SetHostLine([&hostLine] { return hostLine.Text(); });
        exitCode = front.Run(runProgram, endRun);
    } else {
        exitCode = runProgram();
    }
    endRun();
    if (captureFailed)
        exitCode = kHostErrorExit;
    return exitCode;
}

} // namespace orvix
