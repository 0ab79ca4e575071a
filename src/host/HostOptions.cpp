#include "host/HostOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "host/HelpText.h"
#include "host/Visible.h"
#include "host/terminal/FrozenView.h"
#include "host/terminal/PaneHistory.h"
#include "host/terminal/Terminal.h"
#include "host/send/SendBytes.h"
#include "host/thru/ThruTarget.h"
#include "pc/DisplayProfile.h"
#include "pc/Keyboard.h"
#include "pc/Mpu401.h"

namespace orvix {

namespace {

constexpr const char* kVersion = "orvix 0.1.0";
constexpr unsigned kHighestPort = 0xFFFF - mpu::kStatusOffset; // the card also takes the port above its base
constexpr unsigned kHighestRate = 100'000'000;
// Longer would overflow the clock's deadline; no run waits this long.
constexpr double kLongestTimeout = 1e9;

const std::map<std::string, CardKind> kCards = {
    {"mpu401", CardKind::Mpu401}, {"vrk", CardKind::Vrk}, {"none", CardKind::None}};
const std::map<std::string, CpuClass> kCpus = {
    {"8086", CpuClass::I8086}, {"186", CpuClass::I186}, {"286", CpuClass::I286}, {"386", CpuClass::I386}};
const std::map<std::string, DumpFormat> kDumps = {
    {"text", DumpFormat::Text}, {"ansi", DumpFormat::Ansi}, {"json", DumpFormat::Json}, {"html", DumpFormat::Html}};
const std::map<std::string, LogFormat> kLogFormats = {{"text", LogFormat::Text}, {"json", LogFormat::Json}};
const std::map<std::string, TraceFormat> kTraceFormats = {{"text", TraceFormat::Text}, {"json", TraceFormat::Json}};
const std::map<std::string, TraceClock> kTraceClocks = {
    {"start", TraceClock::Start}, {"delta", TraceClock::Delta}, {"wall", TraceClock::Wall}};
const std::map<std::string, MiddleC> kMiddleCs = {{"C3", MiddleC::C3}, {"C4", MiddleC::C4}, {"C5", MiddleC::C5},
                                                  {"c3", MiddleC::C3}, {"c4", MiddleC::C4}, {"c5", MiddleC::C5}};
const std::map<std::string, DumpAt> kDumpAts = {{"exit", DumpAt::Exit}, {"idle", DumpAt::Idle}};

// The names of --keys besides single characters and f1 to f10, in the
// order the help lists them.
struct KeyName {
    std::string_view name;
    uint16_t key;
};
constexpr std::array<KeyName, 12> kKeyNames{{
    {"esc", keys::kEsc},     {"enter", keys::kEnter},         {"space", keys::kSpace},
    {"tab", keys::kTab},     {"backspace", keys::kBackspace}, {"comma", keys::Char(',')},
    {"ctrl-c", keys::kCtrlC}, {"ctrl-break", keys::kCtrlBreak}, {"up", keys::kUp},
    {"down", keys::kDown},   {"left", keys::kLeft},           {"right", keys::kRight},
}};

// The help of --keys, from the table (the help fills the lines).
std::string KeysHelp()
{
    std::string text = "Keys typed one at a time whenever the machine goes idle after its input ended, "
                       "comma-separated: a character, ";
    for (const KeyName& entry : kKeyNames)
        text.append(entry.name).append(", ");
    return text + "f1..f10; then q each time (default: q)";
}

// Words of their own that stand for a host option.
struct ShortForm {
    const char* word;
    const char* option;
};
constexpr ShortForm kShortForms[] = {{"-h", "--help"}, {"-V", "--version"}, {"-l", "--list"}};

const char* LongFormOf(const std::string& word)
{
    for (const ShortForm& form : kShortForms)
        if (word == form.word)
            return form.option;
    return nullptr;
}

const char* ShortFormOf(const std::string& option)
{
    for (const ShortForm& form : kShortForms)
        if (option == form.option)
            return form.word;
    return nullptr;
}

// A word that names an option, so is never taken as another option's value.
bool IsOptionWord(const std::string& word)
{
    return word.rfind("--", 0) == 0 || LongFormOf(word) != nullptr;
}

// The line for a command line orvix cannot run: exit code 2.
ParseResult Refused(const std::string& why)
{
    return {ParseResult::Action::Exit, 2, "orvix: " + why + " (see --help)\n", {}};
}

std::string Choices(const auto& table)
{
    std::string out;
    for (const auto& [name, value] : table)
        out += (out.empty() ? "" : "|") + name;
    return out;
}

// The table of names that `names` ("a|b|c") lists, each parsed by `parse`.
template <class Value, class Parse>
std::map<std::string, Value> TableOf(const std::string& names, Parse parse)
{
    std::map<std::string, Value> table;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t bar = std::min(names.find('|', start), names.size());
        const std::string name = names.substr(start, bar - start);
        if (Value value{}; parse(name, value))
            table.emplace(name, value);
        start = bar + 1;
    }
    return table;
}

// A check of an option's value: empty when it is taken (it may rewrite the
// value into what the option converts), else why it is refused.
using Check = std::function<std::string(std::string&)>;

std::string Refusal(const std::string& what, const std::string& value)
{
    return what + ", not '" + Visible(value) + "'";
}

// The check as CLI11 runs it; why it refused a value is kept in `why`, so
// that the message the user reads is ours.
CLI::Validator Noted(Check check, std::string& why)
{
    return CLI::Validator(
        [check, &why](std::string& value) {
            std::string refused = check(value);
            if (!refused.empty())
                why = refused;
            return refused;
        },
        "");
}

// Turns one of the table's names into its value; anything else (a number
// too) is refused: "`what`, not 'VALUE'".
template <class Value>
Check Choice(const std::map<std::string, Value>& table, const std::string& what)
{
    CLI::CheckedTransformer convert(table);
    return [table, what, convert](std::string& value) {
        if (!table.contains(value))
            return Refusal(what, value);
        return convert(value);
    };
}

// The inner check, with a message of our own.
Check Explained(CLI::Validator inner, std::string what)
{
    return [inner, what](std::string& value) {
        const std::string failed = inner(value);
        return failed.empty() ? failed : Refusal(what, value);
    };
}

// A number in hex, up to `highest`, turned into decimal.
Check Hex(unsigned highest, std::string what)
{
    return [highest, what](std::string& value) {
        const bool digits = !value.empty() && value.size() <= 8 &&
                            value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!digits || std::stoul(value, nullptr, 16) > highest)
            return Refusal(what, value);
        value = std::to_string(std::stoul(value, nullptr, 16));
        return std::string();
    };
}

// A number in upper-case hex digits.
std::string HexDigits(unsigned value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%X", value);
    return digits;
}

// max (as 0), wire (as its bytes a second) or a number of bytes a second.
Check RateValue()
{
    return [](std::string& value) {
        if (value == "max") {
            value = "0";
            return std::string();
        }
        if (value == "wire") {
            value = std::to_string(kWireBytesPerSecond);
            return std::string();
        }
        const bool digits = !value.empty() && value.size() <= 9 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoul(value) >= 1 && std::stoul(value) <= kHighestRate)
            return std::string();
        return Refusal("takes max, wire or a number of bytes per second", value);
    };
}

// A number of seconds above 0 and up to kLongestTimeout.
Check Seconds()
{
    return [](std::string& value) {
        char* end = nullptr;
        const double seconds = value.empty() ? 0 : std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > kLongestTimeout)
            return Refusal("takes a number of seconds, more than 0 and at most 1000000000", value);
        return std::string();
    };
}

// Rows of the panes' history: 0 to PaneHistory::kMostRows.
Check HistoryRows()
{
    return [](std::string& value) {
        const bool digits = !value.empty() && value.size() <= 7 && value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoul(value) <= PaneHistory::kMostRows)
            return std::string();
        return Refusal("takes a number of rows from 0 to " + std::to_string(PaneHistory::kMostRows), value);
    };
}

// Key names, comma-separated; false with the first unknown one in `bad`.
bool ParseKeyList(const std::string& list, std::vector<uint16_t>& keys, std::string& bad)
{
    keys.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        uint16_t key = 0;
        if (!ParseKeyName(name, key)) {
            bad = name;
            return false;
        }
        keys.push_back(key);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

Check KeyList()
{
    return [](std::string& value) {
        std::vector<uint16_t> keys;
        std::string bad;
        if (ParseKeyList(value, keys, bad))
            return std::string();
        return bad.empty() ? "a key name is missing in '" + Visible(value) + "'" : "unknown key '" + Visible(bad) + "'";
    };
}

// Edits that turn one word into the other.
std::size_t Distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The host option a word most likely meant, or empty.
std::string NearestOption(const std::string& name, const CLI::App& app)
{
    const std::size_t near = name.size() <= 5 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = near + 1;
    for (const CLI::Option* option : app.get_options()) {
        const std::string known = option->get_name();
        if (const std::size_t d = Distance(name, known); d < bestDistance) {
            best = known;
            bestDistance = d;
        }
    }
    return best;
}

bool AllOf(const std::string& text, const char* chars)
{
    return !text.empty() && text.find_first_not_of(chars) == std::string::npos;
}

constexpr const char* kHexDigits = "0123456789abcdefABCDEF";

// The monitor's own -P and -I switches with a value it reads.
bool ProgramSwitch(const std::string& word)
{
    if (word.size() < 3)
        return false;
    const std::string value = word.substr(2);
    const char letter = char(word[1] | 0x20);
    if (letter == 'p')
        return AllOf(value, kHexDigits);
    if (letter == 'i')
        return AllOf(value[0] == '$' ? value.substr(1) : value, value[0] == '$' ? kHexDigits : "0123456789");
    return false;
}

// What a word handed to the monitor was probably meant to be, or empty: a
// host option with one dash, or a file without --in.
std::string MeantInstead(const std::string& word, const CLI::App& app)
{
    if (word.size() > 2 && word[0] == '-' && word[1] != '-')
        return ProgramSwitch(word) ? std::string() : NearestOption("-" + word, app);
    if (word.empty() || word[0] == '/' || word[0] == '-')
        return {};
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ending : {".mid", ".midi", ".smf"})
        if (lower.size() > std::strlen(ending) && lower.ends_with(ending))
            return "--in smf:" + word;
    if (std::error_code ignored; std::filesystem::is_regular_file(word, ignored))
        return "--in raw:" + word;
    return {};
}

std::string UnknownOption(const std::string& name, const CLI::App& app)
{
    const std::string best = NearestOption(name, app);
    std::string message = "unknown option " + Visible(name);
    if (!best.empty())
        message += "; did you mean " + best + "?";
    return message;
}

constexpr const char* kUsage = "Usage: orvix [host options] [--] [/D] [/Pnnn] [/In]\n"
                               "       orvix --list | --help | --version\n";

std::string HelpOf(const CLI::App& app)
{
    std::vector<HelpSection> sections;
    for (const CLI::Option* option : app.get_options()) {
        const auto section = std::find_if(sections.begin(), sections.end(), [&](const HelpSection& s) {
            return s.title == option->get_group();
        });
        HelpSection& into = section != sections.end() ? *section : sections.emplace_back(HelpSection{option->get_group(), {}});
        std::string left = option->get_name();
        if (const char* word = ShortFormOf(left))
            left += std::string(", ") + word;
        if (!option->get_type_name().empty() && option->get_expected_max() > 0)
            left += " " + option->get_type_name();
        into.entries.push_back({left, option->get_description()});
    }
    const std::string head =
        std::string(kUsage) +
        "\n"
        "orvix is a full-screen MIDI input monitor. Host options begin with --; "
        "-h, -V and -l stand for --help, --version and --list. Every other word, "
        "and every word after --, is a parameter of the monitor: /D first shows "
        "the driver's diagnostics, /Pnnn sets the MPU-401 port in hex, /In its IRQ.\n"
        "Any key quits. " +
        std::string(Terminal::kBreakHelp) + " It ends the program with exit code 255. " +
        std::string(FrozenView::kKeysHelp);
    return FormatHelp(head, sections);
}

// A host option as the command line gave it.
struct Given {
    std::string name;
    std::string value; // for an option that takes one
    bool flag = false;
};

// A --thru target that parses.
Check ThruTargetCheck()
{
    return [](std::string& value) {
        ThruTarget target;
        std::string error;
        if (ParseThruTarget(value, target, error))
            return std::string();
        // The option's name is put in front of the reason by the caller.
        const std::size_t from = error.rfind("--thru: ", 0) == 0 ? 8 : error.rfind("--thru ", 0) == 0 ? 7 : 0;
        return error.substr(from);
    };
}

// --send's bytes that parse.
Check SendBytesCheck()
{
    return [](std::string& value) {
        std::vector<uint8_t> bytes;
        std::string error;
        return ParseSendBytes(value, bytes, error) ? std::string() : error;
    };
}

// A check by one of the filter's parsers, which gives its own reason.
Check FilterList(bool (*parse)(const std::string&, uint16_t&, std::string&))
{
    return [parse](std::string& value) {
        uint16_t mask = 0;
        std::string error;
        return parse(value, mask, error) ? std::string() : error;
    };
}

} // namespace

bool ParseKeyName(const std::string& name, uint16_t& key)
{
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
        key = keys::Char(uint8_t(name[0]));
        return true;
    }
    for (const KeyName& entry : kKeyNames)
        if (entry.name == name) {
            key = entry.key;
            return true;
        }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 10) {
            key = keys::Function(n);
            return true;
        }
    }
    return false;
}

ParseResult ParseHostOptions(int argc, const char* const* argv, HostOptions& options)
{
    // "--" ends the host options: what follows goes to the program as it is.
    std::vector<std::string> hostWords;
    std::vector<std::string> tail;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (ended)
            tail.push_back(word);
        else if (word == "--")
            ended = true;
        else
            hostWords.push_back(word);
    }

    // CLI11 converts and checks each value and holds the options' names,
    // texts and sections for the help; the words themselves are read below,
    // so that every message is orvix's own.
    CLI::App app{"", "orvix"};
    app.set_help_flag();
    std::string why; // why the last check refused a value

    const auto faults = TableOf<MpuFault>(MpuFaultNames(), ParseMpuFault);
    auto displays = TableOf<int>(DisplayKindNames(), [](const std::string& name, int& kind) {
        DisplayKind k{};
        const bool known = ParseDisplayKind(name, k);
        kind = int(k);
        return known;
    });
    displays.emplace("auto", -1);

    bool help = false;
    bool version = false;

    app.option_defaults()->group("Input");
    app.add_option("--in",
                   "MIDI input (default: ALSA, else JACK):\n"
                   "  demo, the built-in stream;\n"
                   "  hex:BYTES, a few bytes in hex;\n"
                   "  raw:PATH, a file (paced by --rate), standard input (-, not a terminal), a FIFO "
                   "(headless, the end of its first writer ends the input; in a terminal it stays open "
                   "for every new writer until the run ends), or a device such as a "
                   "pseudo-terminal (live: each byte as it arrives);\n"
                   "  smf:PATH, a Standard MIDI File in real time;\n"
                   "  serial:DEVICE[@BAUD], a serial line, raw 8N1, 31250 baud by default;\n"
                   "  rawmidi:DEVICE (as PORT, or C,D), a card's raw MIDI device, big dumps whole;\n"
                   "  alsa[:PORT], jack[:PORT]: PORT is a number --list shows, or a name or part of one; "
                   "without it, orvix's own port, also connected to the hardware.\n"
                   "ALSA and JACK hide running status. A device that goes away is opened again when "
                   "it is back. Given more than once, the sources are merged message by message, as "
                   "a merge box does.")
        ->type_name("SOURCE");
    app.add_flag("--list", options.list, "List the MIDI input ports that can be opened, and exit");

    app.option_defaults()->group("Replay and capture");
    app.add_option_function<unsigned>(
           "--rate",
           [&options](unsigned perSecond) {
               options.rate = perSecond == 0 ? Rate::Max() : Rate::PerSecond(perSecond);
           },
           "Pacing of raw files, FIFOs, standard input and hex: max (as fast as the program takes "
           "them, without loss), wire (3125 bytes a second) or bytes a second; default wire in a "
           "terminal, max headless. An smf: file keeps its own time unless --rate max")
        ->type_name("RATE")
        ->transform(Noted(RateValue(), why));
    app.add_option("--capture", options.capture,
                   "Write every byte the source delivers to PATH as it arrives: a Standard MIDI File for "
                   ".mid and .smf (it replays byte for byte with smf:), raw bytes otherwise")
        ->type_name("PATH");
    app.add_flag("--force", options.force, "Let --capture overwrite an existing file");

    app.option_defaults()->group("The modelled PC");
    app.add_option("--card", options.card, "Interface card: " + Choices(kCards) + " (default mpu401)")
        ->type_name("KIND")
        ->transform(Noted(Choice(kCards, "must be one of " + Choices(kCards)), why));
    app.add_option("--mpu-port", options.mpuPort,
                   "MPU-401 base port in hex, 0 to " + HexDigits(kHighestPort) +
                       ": the card also takes the port above it (default " + HexDigits(mpu::kDefaultPort) + ")")
        ->type_name("HEX")
        ->transform(Noted(Hex(kHighestPort, "takes a port in hex from 0 to " + HexDigits(kHighestPort) +
                                                " (such as " + HexDigits(mpu::kDefaultPort) + ")"),
                          why));
    app.add_option_function<unsigned>(
           "--mpu-irq", [&options](unsigned irq) { options.mpuIrq = uint8_t(irq); },
           "MPU-401 IRQ line, 0-15 (default " + std::to_string(mpu::kDefaultIrq) + ")")
        ->type_name("N")
        ->check(Noted(Explained(CLI::Range(0u, 15u), "takes an IRQ line from 0 to 15"), why));
    app.add_option("--mpu-fault", options.mpuFault, "Make the MPU-401 misbehave: " + MpuFaultNames())
        ->type_name("NAME")
        ->transform(Noted(Choice(faults, "must be one of " + MpuFaultNames()), why));
    app.add_option("--cpu", options.cpu, "Processor class: " + Choices(kCpus) + " (default 386)")
        ->type_name("CLASS")
        ->transform(Noted(Choice(kCpus, "must be one of " + Choices(kCpus)), why));
    app.add_option_function<int>(
           "--display",
           [&options](int kind) {
               options.display = kind < 0 ? std::nullopt : std::optional<DisplayKind>(DisplayKind(kind));
           },
           "Display adapter (default auto):\nauto|" + DisplayKindNames())
        ->type_name("ADAPTER")
        ->transform(Noted(Choice(displays, "must be one of auto|" + DisplayKindNames()), why));

    app.option_defaults()->group("The terminal");
    static_assert(kDefaultHistoryRows == PaneHistory::kDefaultRows);
    app.add_option("--history", options.historyRows,
                   "Rows kept of what scrolled out of each pane, to look back at while the view is frozen "
                   "(Ctrl-S), 0 for none (default " + std::to_string(PaneHistory::kDefaultRows) + ")")
        ->type_name("ROWS")
        ->check(Noted(HistoryRows(), why));

    app.option_defaults()->group("Headless runs");
    app.add_flag("--headless", options.headless, "No terminal (implied when standard output is not one)");
    app.add_option_function<std::string>(
           "--keys",
           [&options](const std::string& list) {
               std::string bad;
               ParseKeyList(list, options.keys, bad);
           },
           KeysHelp())
        ->type_name("LIST")
        ->check(Noted(KeyList(), why));
    app.add_option("--dump", options.dump, "Print the screen on standard output: text, ansi, json or html")
        ->type_name("FORMAT")
        ->transform(Noted(Choice(kDumps, "must be text, ansi, json or html"), why));
    app.add_option("--dump-at", options.dumpAt,
                   "When to dump: exit (after the program's end) or idle (default: when the input is "
                   "done, before any key is typed)")
        ->type_name("WHEN")
        ->transform(Noted(Choice(kDumpAts, "must be exit or idle"), why));
    app.add_option("--timeout", options.timeoutSeconds, "End a run not finished by then (exit code 124)")
        ->type_name("SECONDS")
        ->check(Noted(Seconds(), why));

    app.option_defaults()->group("Logs and counts");
    app.add_option("--log", options.logPath,
                   "Write every row a pane finishes to PATH (- is standard output, headless only), one a "
                   "line: seconds since the start, pane, text")
        ->type_name("PATH");
    app.add_option("--log-format", options.logFormat, "Lines of the log: text (default) or json")
        ->type_name("FORMAT")
        ->transform(Noted(Choice(kLogFormats, "must be text or json"), why));
    app.add_flag("--stats", options.stats,
                 "At exit, print received, ring-peak, dropped, clock-bpm and sensing-lost on standard error, "
                 "then the drops by cause, how the run ended and the other counts");

    app.option_defaults()->group("Filters, trace and thru");
    // The filter in front of the card.
    app.add_option_function<std::string>(
           "--ignore",
           [&options](const std::string& list) {
               std::string error;
               ParseIgnoredKinds(list, options.filter.ignored, error);
           },
           "Leave out messages of these kinds, comma-separated: " + FilterKindNames() +
               " (clock: F8h, start, continue and stop; realtime: F8h-FFh); what passes keeps its "
               "meaning, what is left out is counted as filtered")
        ->type_name("KINDS")
        ->check(Noted(FilterList(ParseIgnoredKinds), why));
    app.add_option_function<std::string>(
           "--channels",
           [&options](const std::string& list) {
               std::string error;
               ParseChannelList(list, options.filter.channels, error);
           },
           "Pass channel messages of these channels only, 1-16, comma-separated, ranges too (such as 1-4,10)")
        ->type_name("LIST")
        ->check(Noted(FilterList(ParseChannelList), why));
    // The message trace.
    app.add_option("--trace", options.tracePath,
                   "Write every MIDI message the card is given to PATH (- is standard output, headless "
                   "only), one a line: seconds, its bytes in hex, what they mean")
        ->type_name("PATH");
    app.add_option("--trace-format", options.traceFormat, "Lines of the trace: text (default) or json")
        ->type_name("FORMAT")
        ->transform(Noted(Choice(kTraceFormats, "must be text or json"), why));
    app.add_option("--trace-time", options.traceClock,
                   "Trace text times: start (default, seconds since the start), delta (since the line before) "
                   "or wall (local time of day, with ms)")
        ->type_name("CLOCK")
        ->transform(Noted(Choice(kTraceClocks, "must be start, delta or wall"), why));
    app.add_option("--middle-c", options.middleC,
                   "The name of note 60 in the trace: C3, C4 (default) or C5")
        ->type_name("NOTE")
        ->transform(Noted(Choice(kMiddleCs, "must be C3, C4 or C5"), why));
    app.add_option_function<std::string>(
           "--thru",
           [&options](const std::string& text) {
               std::string error;
               if (ThruTarget target; ParseThruTarget(text, target, error))
                   options.thru = std::move(target);
           },
           "Send every byte the source delivers on, unchanged, as it arrives, before any filter: "
           "jack[:PORT] (orvix's own port out, connected to PORT or to the hardware), alsa[:PORT] "
           "(the same), raw:DEVICE (a device or FIFO) or serial:DEVICE[@BAUD]. It never slows the "
           "input: what the target cannot take at once is dropped and counted")
        ->type_name("TARGET")
        ->check(Noted(ThruTargetCheck(), why));
    app.option_defaults()->group("Asking a device");
    app.add_option_function<std::string>(
           "--send",
           [&options](const std::string& text) {
               std::string error;
               if (std::vector<uint8_t> bytes; ParseSendBytes(text, bytes, error))
                   options.send.push_back(std::move(bytes));
           },
           "Once the input is open, send BYTES (whole messages in hex, or " + SendNames() +
               ") to its own device (ALSA port, raw device, serial line); more than once: in order")
        ->type_name("BYTES")
        ->check(Noted(SendBytesCheck(), why));
    app.add_option_function<std::string>(
           "--send-to",
           [&options](const std::string& text) {
               std::string error;
               if (ThruTarget target; ParseThruTarget(text, target, error)) {
                   target.option = "--send-to";
                   options.sendTo = std::move(target);
               }
           },
           "Send --send's bytes to TARGET instead (the forms of --thru)")
        ->type_name("TARGET")
        ->check(Noted(ThruTargetCheck(), why));

    app.option_defaults()->group("Help");
    app.add_flag("--help", help, "Print this help and exit");
    app.add_flag("--version", version, "Print the version and exit");

    // The words: options, each with its value, and the program's parameters.
    // The first fault is the one reported; --help and --version win over it.
    std::vector<Given> given;
    std::vector<std::string> params;
    std::string fault;
    const auto note = [&fault](std::string message) {
        if (fault.empty())
            fault = std::move(message);
    };
    // Words the monitor is given that were probably meant for orvix are
    // still given to it, with a warning. Hex words right after an --in
    // hex: value are its bytes with spaces in between.
    std::string warnings;
    std::string hexIn, hexWords;
    const auto endHexWords = [&] {
        if (!hexWords.empty())
            warnings += "orvix: warning: '" + Visible(hexWords) + "' go to the monitor as they are; did you mean --in " +
                        Visible(hexIn) + "?\n";
        hexIn.clear();
        hexWords.clear();
    };
    for (std::size_t i = 0; i < hostWords.size(); ++i) {
        const std::string& word = hostWords[i];
        if (!hexIn.empty() && AllOf(word, kHexDigits)) {
            params.push_back(word);
            hexWords += (hexWords.empty() ? "" : " ") + word;
            hexIn += word;
            continue;
        }
        endHexWords();
        std::string name;
        std::optional<std::string> attached; // --name=value
        if (const char* option = LongFormOf(word)) {
            name = option;
        } else if (word.rfind("--", 0) == 0) {
            const std::size_t equals = word.find('=');
            name = word.substr(0, equals);
            if (equals != std::string::npos)
                attached = word.substr(equals + 1);
        } else {
            params.push_back(word);
            if (const std::string meant = MeantInstead(word, app); !meant.empty())
                warnings += "orvix: warning: '" + Visible(word) + "' goes to the monitor as it is; did you mean " +
                            Visible(meant) + "?\n";
            continue;
        }
        const CLI::Option* option = app.get_option_no_throw(name);
        if (!option) {
            note(UnknownOption(name, app));
            continue;
        }
        const bool flag = option->get_expected_max() == 0;
        if (name == "--help" || name == "--version") {
            (name == "--help" ? help : version) = true;
            continue;
        }
        if (flag) {
            if (attached)
                note(name + " takes no value");
            else if (std::none_of(given.begin(), given.end(), [&](const Given& g) { return g.name == name; }))
                given.push_back({name, "", true});
            continue;
        }
        std::string value;
        if (attached)
            value = *attached;
        else if (i + 1 < hostWords.size() && !IsOptionWord(hostWords[i + 1]))
            value = hostWords[++i];
        if (value.empty()) {
            note(name == "--log" || name == "--trace" ? name + " takes a path, or - for standard output"
                                                      : name + " needs a value: " + option->get_type_name());
            continue;
        }
        // --in may come more than once (the sources are merged), and --send.
        if (name != "--in" && name != "--send" && std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.name == name; })) {
            note(name + " given twice");
            continue;
        }
        given.push_back({name, value, false});
        if (name == "--in" && value.rfind("hex:", 0) == 0)
            hexIn = value;
    }
    endHexWords();
    if (help)
        return {ParseResult::Action::Exit, 0, HelpOf(app), {}};
    if (version)
        return {ParseResult::Action::Exit, 0, std::string(kVersion) + "\n", {}};
    if (!fault.empty())
        return Refused(fault);

    // Each option on its own, so that a value refused is known by its option.
    // A source refused says so as opening it would have.
    for (const Given& option : given) {
        if (option.name == "--in") {
            std::string error;
            std::optional<InputSpec> input = ParseInputSpec(option.value, error);
            if (!input)
                return {ParseResult::Action::Exit, 2, "orvix: " + error + "\n", {}};
            options.in.push_back(std::move(*input));
            continue;
        }
        const std::string word = option.flag ? option.name : option.name + "=" + option.value;
        const char* const args[] = {"orvix", word.c_str()};
        why.clear();
        try {
            app.parse(2, args);
        } catch (const CLI::ParseError&) {
            const CLI::Option* known = app.get_option_no_throw(option.name);
            return Refused(option.name + ": " +
                           (why.empty() ? Refusal("takes " + known->get_type_name(), option.value) : why));
        }
    }

    options.params = std::move(params);
    options.params.insert(options.params.end(), tail.begin(), tail.end());
    ParseResult result;
    result.warnings = std::move(warnings);
    return result;
}

} // namespace orvix
