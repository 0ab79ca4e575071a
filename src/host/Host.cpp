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
#include "host/HostOptions.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "host/sources/ListPorts.h"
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
    case DumpFormat::None: return;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Headless runs: SIGINT is Ctrl-Break; SIGTERM and SIGHUP end the run.
class HeadlessSignals {
public:
    // Blocks them in the calling thread, and so in every thread it starts
    // from then on; one that comes meanwhile waits for the run.
    static sigset_t Block()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
            sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        return set;
    }

    explicit HeadlessSignals(Machine& machine) : set_(Block())
    {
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
        std::fputs(ListPorts().c_str(), stdout);
        return 0;
    }

    const bool terminal = !options.headless && Terminal::Available();
    const Rate rate = options.rate.value_or(terminal ? Rate{false, kWireBytesPerSecond} : Rate{true, 0});
    std::string error;
    SourceOptions sourceOptions;
    sourceOptions.name = options.in;
    sourceOptions.rate = rate;
    sourceOptions.loop = terminal;
    // Some sources start threads of their own as they open (JACK's client):
    // headless, those must not take the signals either.
    if (!terminal)
        HeadlessSignals::Block();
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

    BoundProgram run(config, source->pacing());
    Machine& machine = run.machine;
    Program& program = run.program;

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

    auto runProgram = [&] { return run.Run(options.params); };
    source->Start(machine.wire());
    int exitCode = 0;
    if (terminal) {
        Terminal front(machine);
        exitCode = front.Run(runProgram);
    } else {
        exitCode = runProgram();
    }
    finished = true;
    if (watchdog.joinable())
        watchdog.join();
    source->Stop();

    if (options.dump != DumpFormat::None && !dumped)
        PrintDump(options.dump, machine);
    for (const std::string& notice : source->notices().All())
        std::cerr << "orvix: " << notice << '\n';
    if (options.stats) {
        std::cerr << "received: " << machine.wire().received() << '\n'
                  << "ring-peak: " << program.driver.ringPeak() << '\n'
                  << "dropped: " << machine.pacer().dropped() + source->dropped() + program.driver.overrunDrops() << '\n';
    }
    return exitCode;
}

} // namespace orvix
