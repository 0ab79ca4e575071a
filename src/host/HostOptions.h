#pragma once
// The host's command line: options that begin with "--" (and -h, -V and -l,
// which stand for --help, --version and --list), taken out wherever they
// stand; every other word, and every word after "--", is a parameter of the
// program, in order. A command line that cannot run gets one line of
// orvix's own and exit code 2.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/filter/FilterSettings.h"
#include "host/log/LogLine.h"
#include "host/sources/InputPlan.h"
#include "host/thru/ThruTarget.h"
#include "host/trace/TraceLine.h"
#include "pc/MachineConfig.h"
#include "pc/Pacing.h"
#include "platform/Mpu401Protocol.h"

namespace orvix {

enum class DumpFormat { None, Text, Ansi, Json, Html };
enum class DumpAt { Exit, Idle };

// The rows of each pane kept for the frozen view, unless --history says.
inline constexpr unsigned kDefaultHistoryRows = 10'000;

struct HostOptions {
    std::vector<InputPlan> in;          // each --in in order, merged when more than one; none: ALSA, else JACK
    bool list = false;
    CardKind card = CardKind::Mpu401;
    uint16_t mpuPort = mpu::kDefaultPort;
    uint8_t mpuIrq = mpu::kDefaultIrq;
    MpuFault mpuFault = MpuFault::None;
    CpuClass cpu = CpuClass::I386;
    std::optional<DisplayKind> display; // empty: auto
    std::optional<Rate> rate;           // empty: max without a terminal, wire speed in one
    bool headless = false;
    std::vector<uint16_t> keys;         // typed at idle, then 'q' each time
    DumpFormat dump = DumpFormat::None;
    DumpAt dumpAt = DumpAt::Idle;       // headless: the screen when the input is done
    double timeoutSeconds = 0;          // 0: none
    unsigned historyRows = kDefaultHistoryRows; // kept per pane for the frozen view; 0: none
    bool stats = false;
    std::string capture;                // empty: none
    bool force = false;                 // the capture may overwrite a file
    std::string logPath;                // empty: no log; "-": standard output
    LogFormat logFormat = LogFormat::Text;
    std::optional<ThruTarget> thru;     // none, or jack[:PORT], alsa[:PORT], raw:DEVICE, serial:DEVICE[@BAUD]
    std::vector<std::vector<uint8_t>> send; // --send, each in order
    std::optional<ThruTarget> sendTo;   // none: the input's own device; else as thru
    FilterSettings filter;              // --ignore, --channels: what the card is not given
    std::string tracePath;              // empty: no trace; "-": standard output
    TraceFormat traceFormat = TraceFormat::Text;
    TraceClock traceClock = TraceClock::Start;
    MiddleC middleC = MiddleC::C4;
    std::vector<std::string> params;    // for the program
};

struct ParseResult {
    enum class Action { Run, Exit } action = Action::Run;
    int exitCode = 0;      // with Exit
    std::string message;   // printed before exiting (help, version, or an error)
    std::string warnings;  // with Run: lines for standard error, the run goes on
};

ParseResult ParseHostOptions(int argc, const char* const* argv, HostOptions& options);

// A key name of --keys ("a", "esc", "enter", "f1", "ctrl-c", ...) as a PC
// key word; false when the name is unknown.
bool ParseKeyName(const std::string& name, uint16_t& key);

} // namespace orvix
